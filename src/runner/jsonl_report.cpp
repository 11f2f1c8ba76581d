#include "runner/jsonl_report.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

namespace runner {

namespace {

const char* kindName(RunEvent::Kind kind) {
    switch (kind) {
        case RunEvent::Kind::Started:
            return "started";
        case RunEvent::Kind::Opened:
            return "opened";
        case RunEvent::Kind::Sent:
            return "sent";
        case RunEvent::Kind::Received:
            return "received";
        case RunEvent::Kind::Checked:
            return "checked";
        case RunEvent::Kind::Failed:
            return "failed";
        case RunEvent::Kind::TestStarted:
            return "test-started";
        case RunEvent::Kind::TestEnded:
            return "test-ended";
        case RunEvent::Kind::Finished:
            return "finished";
    }
    return "event";
}

QJsonObject spreadObject(const Spread& s) {
    return {{QStringLiteral("p50"), s.p50},
            {QStringLiteral("p95"), s.p95},
            {QStringLiteral("max"), s.max},
            {QStringLiteral("count"), static_cast<qint64>(s.count)}};
}

double rounded(double ms) {
    return static_cast<double>(std::llround(ms * 1000.0)) / 1000.0;
}

}  // namespace

QJsonObject JsonLinesReport::objectOf(const RunEvent& e) {
    QJsonObject o;
    o[QStringLiteral("station")] = e.station;
    o[QStringLiteral("port")] = e.port;
    o[QStringLiteral("time")] =
        QDateTime::fromMSecsSinceEpoch(e.wallUs / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
    o[QStringLiteral("kind")] = QLatin1String(kindName(e.kind));
    if (e.line > 0) o[QStringLiteral("line")] = e.line;
    switch (e.kind) {
        case RunEvent::Kind::Started:
            o[QStringLiteral("script")] = e.label;
            break;
        case RunEvent::Kind::Opened:
            o[QStringLiteral("settings")] = e.detail;
            break;
        case RunEvent::Kind::Sent:
            o[QStringLiteral("label")] = e.label;
            o[QStringLiteral("frame")] = hexBytes(e.frame);
            break;
        case RunEvent::Kind::Received:
            o[QStringLiteral("bytes")] = hexBytes(e.bytes);
            if (e.ms) o[QStringLiteral("ms")] = rounded(*e.ms);
            break;
        case RunEvent::Kind::Checked:
            o[QStringLiteral("label")] = e.label;
            o[QStringLiteral("frame")] = hexBytes(e.frame);
            o[QStringLiteral("bytes")] = hexBytes(e.bytes);
            if (e.ms) o[QStringLiteral("ms")] = rounded(*e.ms);
            o[QStringLiteral("verdict")] = QLatin1String(verdictName(e.verdict));
            o[QStringLiteral("expected")] =
                e.nothing ? QStringLiteral("nothing") : patternText(e.expected);
            o[QStringLiteral("bound_ms")] = rounded(e.boundMs);
            if (e.verdict == Verdict::Wrong) {
                o[QStringLiteral("index")] = static_cast<qint64>(e.wrongIndex) + 1;
                if (e.wrongIndex < e.bytes.size())
                    o[QStringLiteral("got")] = hexBytes({e.bytes[e.wrongIndex]});
            }
            if (e.verdict == Verdict::Extra) o[QStringLiteral("extra")] = hexBytes(e.extra);
            if (e.verdict != Verdict::Pass) o[QStringLiteral("reason")] = verdictText(e);
            break;
        case RunEvent::Kind::Failed:
            o[QStringLiteral("notice")] = e.label;
            o[QStringLiteral("reason")] = e.detail;
            break;
        case RunEvent::Kind::TestStarted:
            o[QStringLiteral("test")] = e.label;
            break;
        case RunEvent::Kind::TestEnded:
            o[QStringLiteral("test")] = e.label;
            o[QStringLiteral("passed")] = e.passed;
            break;
        case RunEvent::Kind::Finished:
            o[QStringLiteral("result")] = QLatin1String(stationResultName(e.result));
            o[QStringLiteral("checks_passed")] = static_cast<qint64>(e.checksPassed);
            o[QStringLiteral("checks_failed")] = static_cast<qint64>(e.checksFailed);
            o[QStringLiteral("checks_not_run")] = static_cast<qint64>(e.checksNotRun);
            o[QStringLiteral("first_byte_ms")] = spreadObject(e.firstByte);
            o[QStringLiteral("last_byte_ms")] = spreadObject(e.lastByte);
            break;
    }
    return o;
}

void JsonLinesReport::write(const RunEvent& e) {
    if (e.kind == RunEvent::Kind::Finished) {
        if (e.result == StationResult::Passed)
            ++passed_;
        else if (e.result == StationResult::Failed)
            ++failed_;
        else
            ++notRun_;
    }
    out_.writeLine(QString::fromUtf8(QJsonDocument(objectOf(e)).toJson(QJsonDocument::Compact)));
}

void JsonLinesReport::finish() {
    const QJsonObject summary{{QStringLiteral("kind"), QStringLiteral("summary")},
                              {QStringLiteral("passed"), static_cast<qint64>(passed_)},
                              {QStringLiteral("failed"), static_cast<qint64>(failed_)},
                              {QStringLiteral("not_run"), static_cast<qint64>(notRun_)}};
    out_.writeLine(QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)));
}

}  // namespace runner
