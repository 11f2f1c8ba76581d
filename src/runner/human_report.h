// The run as a person reads it: one line per event, tagged by station,
//   [03 ttyUSB3] 12:00:01.234 → 打开文件 3A 64 0D … ← 100 13 +12 ms ok
// (the frame in hex as the send log shows it, the reply in decimal as the receive log does),
// then a summary: the stations passed, failed and not run, and each station's milliseconds
// from the command's end to the first and the last byte of its replies (p50 / p95 / max).
#pragma once

#include <QTimeZone>
#include <vector>

#include "runner/line_output.h"
#include "runner/report_writer.h"

namespace runner {

class HumanReport : public ReportWriter {
  public:
    // `quiet`: only failures and the summary.
    HumanReport(LineOutput& out, bool quiet, const QTimeZone& zone = QTimeZone::systemTimeZone());
    void write(const RunEvent& event) override;
    void finish() override;

    // The line of one event; empty when it has none.
    QString line(const RunEvent& event) const;

  private:
    LineOutput& out_;
    bool quiet_;
    QTimeZone zone_;
    std::vector<RunEvent> finished_;
};

// "[03 ttyUSB3]": the station and its port without the /dev/ in front.
QString stationTag(const QString& station, const QString& port);

}  // namespace runner
