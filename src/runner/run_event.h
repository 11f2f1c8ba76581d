// What a run reports: one event per thing that happened on a station, in the station's order,
// and the stations' results at the end. The writers (human lines, JSON Lines, JUnit XML) are
// functions of these alone.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "runner/plan.h"
#include "runner/reply_matcher.h"

namespace runner {

// What became of a station, worst last: the exit code's order.
enum class StationResult {
    Passed,       // every check passed
    Failed,       // a reply was wrong, short, late or extra: the module's fault
    Errored,      // the station could not run (no port, in use, refused, the link failed)
    Interrupted,  // the run was asked to stop
};

const char* stationResultName(StationResult result);

// The spread of a station's reply times, in milliseconds.
struct Spread {
    double p50 = 0;
    double p95 = 0;
    double max = 0;
    std::size_t count = 0;
};

// p50, p95 (nearest rank) and max of `values`; all zero when there are none.
Spread spreadOf(std::vector<double> values);

struct RunEvent {
    enum class Kind {
        Started,      // the station starts: `label` is the script
        Opened,       // its port opened: `detail` the settings
        Sent,         // a command without an expect: `label`, `frame`
        Received,     // a hand-off no expect judges: `bytes`, `ms` since the command ended
        Checked,      // a command's reply judged: `label`, `frame`, `bytes`, `ms`, the verdict;
                      // its time is the command's, so that the line reads as the session went
        Failed,       // the station could not go on: `label` the notice, `detail` the reason
        TestStarted,  // `label` the test's name
        TestEnded,    // `label` the test's name, `passed`
        Finished,     // the station's end: `result`, its counts and spreads
    };
    Kind kind = Kind::Started;
    QString station;  // its name ("03", or the stations file's)
    QString port;     // as given
    std::int64_t wallUs = 0;
    int line = 0;  // the script line, where one is the cause

    QString label;
    QString detail;
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> bytes;
    std::optional<double> ms;

    // Checked.
    Verdict verdict = Verdict::Pending;
    bool nothing = false;
    Pattern expected;
    double boundMs = 0;
    std::size_t wrongIndex = 0;
    std::vector<std::uint8_t> extra;

    // TestEnded.
    bool passed = true;

    // Finished.
    StationResult result = StationResult::Passed;
    std::int64_t checksPassed = 0;
    std::int64_t checksFailed = 0;
    std::int64_t checksNotRun = 0;
    Spread firstByte;
    Spread lastByte;
};

// Checked: whether the verdict is a pass.
inline bool isPass(const RunEvent& e) {
    return e.verdict == Verdict::Pass;
}

// The verdict in words: "ok", "wrong at byte 2: expected 00, got 3C", "short: 1 of 2 bytes by
// 500 ms", "late: +712 ms (bound 500 ms)", "extra: 1 byte after the reply (09)".
QString verdictText(const RunEvent& e);
// Bytes as the send log shows them ("3A 64 0D") and as the receive log does ("100 13").
QString hexBytes(const std::vector<std::uint8_t>& bytes);
QString decimalBytes(const std::vector<std::uint8_t>& bytes);
QString patternText(const Pattern& pattern);

}  // namespace runner
