// The run as JSON Lines: one event a line, for a shell, pytest or Robot to read as it goes.
// Every line is an object with "station", "port", "time" (ISO 8601, UTC, milliseconds),
// "kind" (started, opened, sent, received, checked, failed, test-started, test-ended,
// finished, summary) and what the kind has: "line" (the script's), "label", "frame" and
// "bytes" (hex, "3A 64 0D"), "ms", "verdict" (pass, wrong, short, late, extra), "expected",
// "got", "index" (of the first wrong byte, from 1), "bound_ms", "reason", "test", "passed",
// "result" and the station's counts and reply spreads.
#pragma once

#include <QJsonObject>

#include "runner/line_output.h"
#include "runner/report_writer.h"

namespace runner {

class JsonLinesReport : public ReportWriter {
  public:
    explicit JsonLinesReport(LineOutput& out) : out_(out) {}
    void write(const RunEvent& event) override;
    void finish() override;

    // The event's object; and the line written for it, which is that object as compact
    // JSON (what QJsonDocument would write), made without building one: a run writes a line
    // or two a command on every station.
    static QJsonObject objectOf(const RunEvent& event);
    static QByteArray lineOf(const RunEvent& event);

  private:
    LineOutput& out_;
    std::int64_t passed_ = 0;
    std::int64_t failed_ = 0;
    std::int64_t notRun_ = 0;
};

}  // namespace runner
