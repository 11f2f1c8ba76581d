#include "runner/human_report.h"

#include <QDateTime>
#include <cmath>

namespace runner {

namespace {

// A long frame shows its start: the line stays readable, the JSON Lines keep every byte.
constexpr std::size_t kShownFrameBytes = 16;

QString shownFrame(const std::vector<std::uint8_t>& frame) {
    if (frame.size() <= kShownFrameBytes) return hexBytes(frame);
    return hexBytes({frame.begin(), frame.begin() + kShownFrameBytes}) + QStringLiteral(" …");
}

QString ms(double value) {
    return QString::number(std::llround(value));
}

QString spreadText(const Spread& s) {
    return QStringLiteral("%1 / %2 / %3 ms").arg(ms(s.p50), ms(s.p95), ms(s.max));
}

}  // namespace

QString stationTag(const QString& station, const QString& port) {
    QString shown = port;
    if (shown.startsWith(QStringLiteral("/dev/"))) shown = shown.mid(5);
    return QStringLiteral("[%1 %2]").arg(station, shown);
}

HumanReport::HumanReport(LineOutput& out, bool quiet, const QTimeZone& zone)
    : out_(out), quiet_(quiet), zone_(zone) {}

QString HumanReport::line(const RunEvent& e) const {
    const QString head = stationTag(e.station, e.port) + u' ' +
                         QDateTime::fromMSecsSinceEpoch(e.wallUs / 1000, zone_)
                             .toString(QStringLiteral("HH:mm:ss.zzz")) +
                         u' ';
    switch (e.kind) {
        case RunEvent::Kind::Started:
            return head + QStringLiteral("● ") + e.label;
        case RunEvent::Kind::Opened:
            return head + QStringLiteral("● opened ") + e.detail;
        case RunEvent::Kind::Sent:
            return head + QStringLiteral("→ ") + e.label + u' ' + shownFrame(e.frame);
        case RunEvent::Kind::Received:
            return head + QStringLiteral("← ") + decimalBytes(e.bytes) +
                   (e.ms ? QStringLiteral(" +%1 ms").arg(ms(*e.ms)) : QString()) +
                   QStringLiteral(" (not judged)");
        case RunEvent::Kind::Checked: {
            QString reply = e.bytes.empty() ? QStringLiteral("← nothing")
                                            : QStringLiteral("← ") + decimalBytes(e.bytes);
            if (!e.bytes.empty() && e.ms) reply += QStringLiteral(" +%1 ms").arg(ms(*e.ms));
            return head + QStringLiteral("→ ") + e.label + u' ' + shownFrame(e.frame) + u' ' +
                   reply + u' ' + verdictText(e) +
                   (e.line > 0 && !isPass(e) ? QStringLiteral(" (line %1)").arg(e.line)
                                             : QString());
        }
        case RunEvent::Kind::Failed:
            return head + QStringLiteral("✕ ") + e.label +
                   (e.detail.isEmpty() ? QString() : QStringLiteral("  ") + e.detail);
        case RunEvent::Kind::TestStarted:
            return {};
        case RunEvent::Kind::TestEnded:
            return head + QStringLiteral("test \"%1\" %2")
                              .arg(e.label,
                                   e.passed ? QStringLiteral("passed") : QStringLiteral("failed"));
        case RunEvent::Kind::Finished:
            return head + QStringLiteral("%1: %2 checks passed, %3 failed, %4 not run")
                              .arg(QLatin1String(stationResultName(e.result)))
                              .arg(e.checksPassed)
                              .arg(e.checksFailed)
                              .arg(e.checksNotRun);
    }
    return {};
}

void HumanReport::write(const RunEvent& e) {
    if (e.kind == RunEvent::Kind::Finished) finished_.push_back(e);
    if (quiet_) {
        const bool failure =
            e.kind == RunEvent::Kind::Failed || (e.kind == RunEvent::Kind::Checked && !isPass(e));
        if (!failure) return;
    }
    const QString text = line(e);
    if (!text.isEmpty()) out_.writeLine(text);
}

void HumanReport::finish() {
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t notRun = 0;
    for (const RunEvent& e : finished_) {
        if (e.result == StationResult::Passed)
            ++passed;
        else if (e.result == StationResult::Failed)
            ++failed;
        else
            ++notRun;
        if (e.firstByte.count == 0) continue;
        out_.writeLine(stationTag(e.station, e.port) +
                       QStringLiteral(" first reply byte %1, last %2 (%3 replies)")
                           .arg(spreadText(e.firstByte), spreadText(e.lastByte))
                           .arg(e.firstByte.count));
    }
    out_.writeLine(
        QStringLiteral("%1 passed, %2 failed, %3 not run").arg(passed).arg(failed).arg(notRun));
}

}  // namespace runner
