// One station's run of its plan, as a state machine: the station's thread calls it when the
// run starts, when the link hands over received bytes, when the wake it asked for comes, and
// when the link fails or the run is stopped; it sends through its host and reports each
// event. No thread, clock or link of its own, so a test drives it with a clock it sets.
//
// How a plan runs:
//   - a command's frame goes out through the host (the link's SendByte byte by byte, with the
//     gap after each byte in force and the command's own pauses), as the button sends it;
//   - the bytes that come after it, until the next command starts, are its reply (the
//     transcript's pairing): an `expect` after it judges them (reply_matcher.h) and the run
//     waits there until the check has settled; without an expect they are reported, not
//     judged;
//   - a reply that goes on after its check passed (extra bytes) turns the check into a failure
//     when those bytes come;
//   - `wait` waits; a `test` block reports its start and its end with whether all its checks
//     passed; a repeat runs its body its count of times.
// A failed check ends the station with --fail-fast, else the run goes on.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "runner/plan.h"
#include "runner/reply_matcher.h"
#include "runner/run_event.h"

namespace runner {

class StationHost {
  public:
    virtual ~StationHost() = default;
    // Sends the command's frame, byte by byte with its gap and pauses; returns when the last
    // byte went out with the time it did, or nullopt when the link failed meanwhile (the host
    // then calls linkFailed).
    virtual std::optional<platform::Timestamp> sendFrame(const PlanStep& command) = 0;
    virtual platform::Timestamp now() const = 0;
    // Call wake() at `at` (steady clock); a later call replaces an earlier one.
    virtual void wakeAt(std::chrono::steady_clock::time_point at) = 0;
    virtual void report(const RunEvent& event) = 0;
    // The station is done; called once.
    virtual void finished(StationResult result) = 0;
};

struct StationIdentity {
    QString station;
    QString port;
    QString script;
};

class StationRun {
  public:
    StationRun(const Plan& plan, StationIdentity who, StationHost& host, bool failFast);

    void start();
    // A hand-off of the receiver: bytes that arrived at `arrivedAt`.
    void received(std::span<const std::uint8_t> bytes, const platform::Timestamp& arrivedAt);
    // The time asked for by wakeAt has come (or a little later).
    void wake();
    // The link failed: the station could not run on.
    void linkFailed(const QString& notice, const QString& reason);
    // The port did not open: the station could not run at all.
    void couldNotStart(const QString& notice, const QString& reason);
    // The run was asked to stop.
    void interrupt();

    bool done() const { return done_; }

  private:
    struct Frame {
        const std::vector<PlanStep>* steps;
        std::size_t next = 0;
        int roundsLeft = 1;
        const PlanStep* test = nullptr;  // the test block this frame runs, if it is one
    };
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        platform::Timestamp at;
    };
    // Stalled: a frame could not go out, and the link's failure is still to be told.
    enum class State { Idle, Running, Expecting, Waiting, Stalled, Done };

    // Runs steps until one waits or the plan ends.
    void run();
    void runCommand(const PlanStep& step, bool expectFollows);
    void beginExpect(const PlanStep& step);
    // The check settled: report it and go on.
    void settleCheck();
    void feedCurrent(std::span<const std::uint8_t> bytes, const platform::Timestamp& at);
    void reportCheck(bool revised);
    void finish(StationResult result);
    RunEvent event(RunEvent::Kind kind) const;
    ReplyMatcher::Micros sinceCommand(const platform::Timestamp& at) const;
    bool expectFollows() const;

    const Plan& plan_;
    StationIdentity who_;
    StationHost& host_;
    bool failFast_;
    std::vector<Frame> stack_;
    State state_ = State::Idle;
    bool done_ = false;
    bool inRun_ = false;
    std::chrono::steady_clock::time_point waitUntil_{};

    // The last command: its step, when its last byte went out, whether an expect of it is to
    // come, what came before that expect, and its check.
    const PlanStep* command_ = nullptr;
    platform::Timestamp commandEnd_;
    std::int64_t commandStartUs_ = 0;  // wall clock: the time a check's line shows
    bool expectPending_ = false;
    std::vector<Chunk> buffered_;
    const PlanStep* expect_ = nullptr;
    std::optional<ReplyMatcher> matcher_;
    Verdict reported_ = Verdict::Pending;

    bool testFailed_ = false;
    bool anyFailed_ = false;
    std::int64_t passed_ = 0;
    std::int64_t failed_ = 0;
    std::vector<double> firstBytes_;
    std::vector<double> lastBytes_;
};

}  // namespace runner
