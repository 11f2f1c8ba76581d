#include "runner/jsonl_report.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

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

// An object's members as compact JSON, in the order a QJsonObject keeps them (its keys
// sorted): the line QJsonDocument would write for objectOf(), without building the document.
class CompactObject {
  public:
    CompactObject& raw(const char* key, QByteArray value) {
        members_[count_++] = {key, std::move(value)};
        return *this;
    }
    CompactObject& text(const char* key, const QString& value) {
        return raw(key, quoted(value.toUtf8()));
    }
    CompactObject& ascii(const char* key, const char* value) { return raw(key, quoted(value)); }
    CompactObject& hex(const char* key, const std::vector<std::uint8_t>& bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        QByteArray out;
        out.reserve(static_cast<qsizetype>(bytes.size()) * 3 + 2);
        out += '"';
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) out += ' ';
            out += kDigits[bytes[i] >> 4];
            out += kDigits[bytes[i] & 0x0F];
        }
        out += '"';
        return raw(key, std::move(out));
    }
    CompactObject& integer(const char* key, qint64 value) {
        return raw(key, QByteArray::number(value));
    }
    // As QJsonDocument writes a double: the shortest form that reads back the same, without
    // an exponent when it is a whole number of at most 2^53 (one a double holds exactly).
    CompactObject& number(const char* key, double value) {
        if (!std::isfinite(value)) return raw(key, "null");
        const double magnitude = std::abs(value);
        const bool whole = magnitude <= 9007199254740992.0 && std::trunc(value) == value;
        return raw(key,
                   QByteArray::number(value, whole ? 'f' : 'g', QLocale::FloatingPointShortest));
    }
    CompactObject& boolean(const char* key, bool value) {
        return raw(key, value ? QByteArray("true") : QByteArray("false"));
    }

    QByteArray done() {
        std::sort(members_.begin(), members_.begin() + count_,
                  [](const Member& a, const Member& b) { return std::strcmp(a.key, b.key) < 0; });
        QByteArray out;
        out.reserve(256);
        out += '{';
        for (std::size_t i = 0; i < count_; ++i) {
            if (i > 0) out += ',';
            out += '"';
            out += members_[i].key;
            out += "\":";
            out += members_[i].value;
        }
        out += '}';
        return out;
    }

  private:
    // JSON's escapes as Qt writes them: the two-letter ones, \u00xx for the other control
    // characters, everything else (non-ASCII too) as it is.
    static QByteArray quoted(QByteArrayView utf8) {
        static constexpr char kDigits[] = "0123456789abcdef";
        QByteArray out;
        out.reserve(utf8.size() + 2);
        out += '"';
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += c;
                continue;
            }
            out += '\\';
            switch (u) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '\b':
                    out += 'b';
                    break;
                case '\f':
                    out += 'f';
                    break;
                case '\n':
                    out += 'n';
                    break;
                case '\r':
                    out += 'r';
                    break;
                case '\t':
                    out += 't';
                    break;
                default:
                    out += "u00";
                    out += kDigits[u >> 4];
                    out += kDigits[u & 0x0F];
            }
        }
        out += '"';
        return out;
    }

    struct Member {
        const char* key = nullptr;
        QByteArray value;
    };
    std::array<Member, 24> members_;
    std::size_t count_ = 0;
};

QByteArray spreadLine(const Spread& s) {
    return CompactObject()
        .number("p50", s.p50)
        .number("p95", s.p95)
        .number("max", s.max)
        .integer("count", static_cast<qint64>(s.count))
        .done();
}

// ISO 8601 in UTC with milliseconds, as QDateTime writes it ("2027-01-03T12:00:01.234Z").
QByteArray isoTime(std::int64_t wallUs) {
    const std::int64_t ms = wallUs / 1000;
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds(ms)};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    // Outside four-digit years (and before 1970) QDateTime's own rules apply.
    if (ms < 0 || y > 9999)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
    const hh_mm_ss<milliseconds> hms{t - day};
    char out[24];
    const auto put = [&out](int at, int digits, long long value) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, y);
    out[4] = '-';
    put(5, 2, static_cast<unsigned>(ymd.month()));
    out[7] = '-';
    put(8, 2, static_cast<unsigned>(ymd.day()));
    out[10] = 'T';
    put(11, 2, hms.hours().count());
    out[13] = ':';
    put(14, 2, hms.minutes().count());
    out[16] = ':';
    put(17, 2, hms.seconds().count());
    out[19] = '.';
    put(20, 3, hms.subseconds().count());
    out[23] = 'Z';
    return QByteArray(out, sizeof out);
}

}  // namespace

QByteArray JsonLinesReport::lineOf(const RunEvent& e) {
    CompactObject o;
    o.text("station", e.station)
        .text("port", e.port)
        .raw("time", '"' + isoTime(e.wallUs) + '"')
        .ascii("kind", kindName(e.kind));
    if (e.line > 0) o.integer("line", e.line);
    switch (e.kind) {
        case RunEvent::Kind::Started:
            o.text("script", e.label);
            break;
        case RunEvent::Kind::Opened:
            o.text("settings", e.detail);
            break;
        case RunEvent::Kind::Sent:
            o.text("label", e.label).hex("frame", e.frame);
            break;
        case RunEvent::Kind::Received:
            o.hex("bytes", e.bytes);
            if (e.ms) o.number("ms", rounded(*e.ms));
            break;
        case RunEvent::Kind::Checked:
            o.text("label", e.label).hex("frame", e.frame).hex("bytes", e.bytes);
            if (e.ms) o.number("ms", rounded(*e.ms));
            o.ascii("verdict", verdictName(e.verdict))
                .text("expected", e.nothing ? QStringLiteral("nothing") : patternText(e.expected))
                .number("bound_ms", rounded(e.boundMs));
            if (e.verdict == Verdict::Wrong) {
                o.integer("index", static_cast<qint64>(e.wrongIndex) + 1);
                if (e.wrongIndex < e.bytes.size()) o.hex("got", {e.bytes[e.wrongIndex]});
            }
            if (e.verdict == Verdict::Extra) o.hex("extra", e.extra);
            if (e.verdict != Verdict::Pass) o.text("reason", verdictText(e));
            break;
        case RunEvent::Kind::Failed:
            o.text("notice", e.label).text("reason", e.detail);
            break;
        case RunEvent::Kind::TestStarted:
            o.text("test", e.label);
            break;
        case RunEvent::Kind::TestEnded:
            o.text("test", e.label).boolean("passed", e.passed);
            break;
        case RunEvent::Kind::Finished:
            o.ascii("result", stationResultName(e.result))
                .integer("checks_passed", e.checksPassed)
                .integer("checks_failed", e.checksFailed)
                .integer("checks_not_run", e.checksNotRun)
                .raw("first_byte_ms", spreadLine(e.firstByte))
                .raw("last_byte_ms", spreadLine(e.lastByte));
            break;
    }
    return o.done();
}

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
    out_.writeUtf8Line(lineOf(e));
}

void JsonLinesReport::finish() {
    const QJsonObject summary{{QStringLiteral("kind"), QStringLiteral("summary")},
                              {QStringLiteral("passed"), static_cast<qint64>(passed_)},
                              {QStringLiteral("failed"), static_cast<qint64>(failed_)},
                              {QStringLiteral("not_run"), static_cast<qint64>(notRun_)}};
    out_.writeLine(QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)));
}

}  // namespace runner
