#include "runner/transcript_script.h"

#include <QDate>
#include <QStringDecoder>
#include <algorithm>

#include "commands/command_table.h"
#include "runner/run_event.h"
#include "runner/script_parser.h"

namespace runner {

namespace {

using Kind = TranscriptEntry::Kind;

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// Quieter spells than this become a `wait`; a reply's bound is this many times its delay, and
// never under the floor.
constexpr std::int64_t kWaitOver = 50;
constexpr int kBoundFactor = 3;
constexpr std::int64_t kBoundFloor = 100;
const QString kTick = QStringLiteral(" (repeat)");

bool digitsAt(QStringView s, qsizetype at, qsizetype n) {
    if (at + n > s.size()) return false;
    for (qsizetype i = at; i < at + n; ++i) {
        if (!s[i].isDigit() || s[i].unicode() > 127) return false;
    }
    return true;
}

// "HH:mm:ss.zzz" at `at`: milliseconds of the day.
std::optional<std::int64_t> timeOfDay(QStringView s, qsizetype at) {
    if (!digitsAt(s, at, 2) || s.size() < at + 12 || s[at + 2] != u':' || !digitsAt(s, at + 3, 2) ||
        s[at + 5] != u':' || !digitsAt(s, at + 6, 2) || s[at + 8] != u'.' ||
        !digitsAt(s, at + 9, 3))
        return std::nullopt;
    const auto n = [&](qsizetype from, qsizetype len) { return s.mid(from, len).toInt(); };
    return ((n(at, 2) * 60LL + n(at + 3, 2)) * 60 + n(at + 6, 2)) * 1000 + n(at + 9, 3);
}

enum class Radix { Decimal, Hex, Either };

struct RawReceived {
    QStringList tokens;
    Radix radix = Radix::Either;
};

RawReceived receivedTokens(QStringView bytes) {
    RawReceived out;
    out.tokens = bytes.toString().split(u' ', Qt::SkipEmptyParts);
    bool hex = false;
    bool decimal = false;
    for (const QString& t : out.tokens) {
        for (QChar c : t) hex = hex || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        decimal = decimal || t.size() != 2;
    }
    out.radix = hex ? Radix::Hex : decimal ? Radix::Decimal : Radix::Either;
    return out;
}

std::optional<std::vector<std::uint8_t>> bytesOf(const QStringList& tokens, int base) {
    std::vector<std::uint8_t> out;
    for (const QString& t : tokens) {
        bool ok = false;
        const uint v = t.toUInt(&ok, base);
        if (!ok || v > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::int64_t roundedUp(std::int64_t ms, std::int64_t step) {
    return (ms + step - 1) / step * step;
}

// What the script says for one command: a named command or `send`, and a comment for a
// command that sent nothing.
QString commandStatement(const TranscriptEntry& c) {
    if (c.bytes.empty())
        return QStringLiteral("# %1: nothing was sent (the window refused the frame)").arg(c.text);
    if (!c.tick) {
        if (const auto named = namedCommandFor(c.text, c.bytes)) return *named;
    }
    return QStringLiteral("send ") + hexBytes(c.bytes);
}

// One command and what came after it until the next.
struct Exchange {
    const TranscriptEntry* command = nullptr;
    std::vector<std::uint8_t> reply;
    std::int64_t endMs = 0;     // the command's last byte, as far as the lines tell
    std::int64_t lastMs = 0;    // the last thing that happened in it
    std::int64_t delayMs = -1;  // the reply's last hand-off after the command's end
    std::vector<const TranscriptEntry*> events;  // ● and ✕ lines among its replies
};

QString expectStatement(const Exchange& x) {
    if (x.reply.empty()) return {};
    const std::int64_t bound = std::max<std::int64_t>(
        kBoundFloor, roundedUp(std::max<std::int64_t>(x.delayMs, 0) * kBoundFactor, 10));
    return QStringLiteral("expect %1 within %2ms").arg(hexBytes(x.reply)).arg(bound);
}

bool sameRound(const Exchange& a, const Exchange& b) {
    return a.command->tick && b.command->tick && a.command->bytes == b.command->bytes &&
           a.reply == b.reply && a.events.empty() && b.events.empty();
}

}  // namespace

std::optional<QString> namedCommandFor(const QString& label,
                                       const std::vector<std::uint8_t>& frame) {
    const commands::CommandSpec* spec = commands::findCommand(label);
    if (!spec || frame.size() < 3) return std::nullopt;
    const std::vector<std::uint8_t> payload(frame.begin() + 3, frame.end());
    QString argument;
    switch (spec->command) {
        case commands::Command::DiskTest:
        case commands::Command::VersionQuery:
        case commands::Command::CloseFile:
            break;
        case commands::Command::OpenFile:
        case commands::Command::CreateFile:
        case commands::Command::DeleteFile:
        case commands::Command::WriteData: {
            const bool data = spec->command == commands::Command::WriteData;
            if (data && payload.empty()) return std::nullopt;
            const QByteArray text(reinterpret_cast<const char*>(payload.data()) + (data ? 1 : 0),
                                  static_cast<qsizetype>(payload.size()) - (data ? 1 : 0));
            QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
            if (!gbk.isValid()) {
                // Without the system's table, ASCII alone reads back for sure.
                for (char c : text) {
                    if (static_cast<unsigned char>(c) > 127) return std::nullopt;
                }
                argument = QString::fromLatin1(text);
            } else {
                argument = gbk(text);
                if (gbk.hasError()) return std::nullopt;
            }
            break;
        }
        case commands::Command::ReadData:
            if (payload.size() != 1) return std::nullopt;
            argument = QString::number(payload[0]);
            break;
        case commands::Command::SetPosition:
            if (payload.size() != 4) return std::nullopt;
            argument = QString::number((std::uint32_t{payload[0]} << 24) |
                                       (std::uint32_t{payload[1]} << 16) |
                                       (std::uint32_t{payload[2]} << 8) | payload[3]);
            break;
    }
    // The script must send what was sent: the frame built again from the argument, by the
    // button's own builder, is the frame or the command is not named.
    const commands::FrameOutcome rebuilt = spec->build(spec->code, argument);
    if (!rebuilt.failure.isEmpty() || rebuilt.bytes != frame) return std::nullopt;
    if (!spec->editBox) return QString::fromLatin1(spec->name);
    return QString::fromLatin1(spec->name) + u' ' + quoteArgument(argument);
}

TranscriptReading readTranscript(QStringView text) {
    TranscriptReading out;
    struct Pending {
        std::size_t entry;
        RawReceived raw;
    };
    std::vector<Pending> received;
    std::optional<std::int64_t> last;
    std::int64_t dayOffset = 0;
    std::int64_t first = 0;

    const QStringList lines = text.toString().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF))) line = line.mid(1);
        if (line.trimmed().isEmpty()) continue;
        const int number = static_cast<int>(i) + 1;
        // With the date ("2026-12-16 12:00:01.234") or without.
        qsizetype at = 0;
        if (line.size() > 11 && line[4] == u'-' && line[7] == u'-' && line[10] == u' ') at = 11;
        const auto time = timeOfDay(line, at);
        if (!time || line.mid(at + 12, 2) != QStringLiteral("  ")) {
            out.problems << QStringLiteral("line %1: not a transcript line").arg(number);
            continue;
        }
        std::int64_t ms = *time + dayOffset;
        if (at == 11) {
            const QDate date = QDate::fromString(line.left(10).toString(), Qt::ISODate);
            if (date.isValid()) ms = date.toJulianDay() * kDayMs + *time;
        } else if (last && ms < *last) {
            // Past midnight without dates.
            dayOffset += kDayMs;
            ms += kDayMs;
        }
        if (!last) first = ms;
        last = std::max(ms, last.value_or(ms));
        TranscriptEntry e;
        e.line = number;
        e.ms = std::max<std::int64_t>(0, ms - first);
        const QStringView rest = line.mid(at + 14);
        if (rest.startsWith(u'→')) {
            e.kind = Kind::Command;
            const QStringView body = rest.mid(2);  // "→ "
            const qsizetype split = body.indexOf(QStringLiteral("  "));
            e.text = (split < 0 ? body : body.left(split)).toString();
            if (e.text.endsWith(kTick)) {
                e.tick = true;
                e.text.chop(kTick.size());
            }
            if (split >= 0) {
                const auto bytes =
                    bytesOf(body.mid(split + 2).toString().split(u' ', Qt::SkipEmptyParts), 16);
                if (!bytes) {
                    out.problems
                        << QStringLiteral("line %1: the frame is not hex bytes").arg(number);
                    continue;
                }
                e.bytes = *bytes;
            }
        } else if (rest.startsWith(u'←')) {
            e.kind = Kind::Received;
            QStringView body = rest.mid(1).trimmed();
            const qsizetype plus = body.lastIndexOf(QStringLiteral("   +"));
            if (plus >= 0 && body.endsWith(QStringLiteral(" ms"))) {
                bool ok = false;
                const int since = body.mid(plus + 4, body.size() - plus - 7).toInt(&ok);
                if (ok) e.sinceCommandMs = since;
                body = body.left(plus);
            }
            received.push_back({out.entries.size(), receivedTokens(body)});
        } else {
            e.kind = Kind::Event;
            e.text = rest.toString();
        }
        out.entries.push_back(std::move(e));
    }
    // The file's radix for the lines that could be either: hex only when some line is
    // plainly hex and none plainly decimal (the window's default is decimal).
    bool anyHex = false;
    bool anyDecimal = false;
    for (const Pending& p : received) {
        anyHex = anyHex || p.raw.radix == Radix::Hex;
        anyDecimal = anyDecimal || p.raw.radix == Radix::Decimal;
    }
    for (const Pending& p : received) {
        const bool hex =
            p.raw.radix == Radix::Hex || (p.raw.radix == Radix::Either && anyHex && !anyDecimal);
        const auto bytes = bytesOf(p.raw.tokens, hex ? 16 : 10);
        TranscriptEntry& e = out.entries[p.entry];
        if (!bytes) {
            out.problems << QStringLiteral("line %1: the received bytes do not read").arg(e.line);
            e.kind = Kind::Event;
            e.text = QStringLiteral("unreadable reply");
            continue;
        }
        e.bytes = *bytes;
    }
    return out;
}

QString scriptFromTranscript(const TranscriptReading& reading, const QString& source) {
    QStringList out;
    out << QStringLiteral("# From the transcript %1.").arg(source)
        << QStringLiteral(
               "# Each reply is expected as it came, within three times its delay (at "
               "least 100 ms);")
        << QStringLiteral(
               "# the module's reply format is not documented, so these are the bytes "
               "the operator saw.");
    for (const QString& p : reading.problems) out << QStringLiteral("# skipped: ") + p;
    out << QString();

    // The exchanges in order, and the events before the first command.
    std::vector<Exchange> exchanges;
    for (const TranscriptEntry& e : reading.entries) {
        if (e.kind == Kind::Command) {
            Exchange x;
            x.command = &e;
            // The frame went out a byte a millisecond at least, the version query's pauses on
            // top; a reply tells better below.
            std::int64_t sending = static_cast<std::int64_t>(e.bytes.size());
            const commands::CommandSpec* spec = e.tick ? nullptr : commands::findCommand(e.text);
            if (spec) {
                for (const auto& p : spec->pausesAfter) sending += p.count();
            }
            x.endMs = x.lastMs = e.ms + sending;
            exchanges.push_back(std::move(x));
            continue;
        }
        if (exchanges.empty()) {
            out << QStringLiteral("# ") + e.text;
            continue;
        }
        Exchange& x = exchanges.back();
        if (e.kind == Kind::Received) {
            if (x.reply.empty()) {
                // The reply tells when the command ended better than its length does.
                if (e.sinceCommandMs) x.endMs = e.ms - *e.sinceCommandMs;
                x.lastMs = std::max(x.endMs, e.ms);
            }
            x.reply.insert(x.reply.end(), e.bytes.begin(), e.bytes.end());
            x.delayMs = e.sinceCommandMs ? *e.sinceCommandMs : e.ms - x.endMs;
            x.lastMs = std::max(x.lastMs, e.ms);
        } else {
            x.events.push_back(&e);
        }
    }

    std::int64_t previousEnd = -1;
    auto waitBefore = [&](const Exchange& x, const QString& indent) {
        if (previousEnd < 0) return;
        const std::int64_t gap = x.command->ms - previousEnd;
        if (gap > kWaitOver) out << indent + QStringLiteral("wait %1ms").arg(gap);
    };
    for (std::size_t i = 0; i < exchanges.size();) {
        // A run of ticks with the same reply: one repeat, waiting between rounds as the
        // ticks did (the median of their gaps).
        std::size_t run = 1;
        while (i + run < exchanges.size() && sameRound(exchanges[i], exchanges[i + run])) ++run;
        const Exchange& x = exchanges[i];
        waitBefore(x, QString());
        if (run > 1) {
            std::vector<std::int64_t> gaps;
            std::int64_t delay = 0;
            for (std::size_t k = i; k < i + run; ++k) {
                if (k + 1 < i + run)
                    gaps.push_back(exchanges[k + 1].command->ms - exchanges[k].lastMs);
                delay = std::max(delay, exchanges[k].delayMs);
            }
            std::nth_element(gaps.begin(),
                             gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                             gaps.end());
            const std::int64_t gap = std::max<std::int64_t>(0, gaps[gaps.size() / 2]);
            Exchange widest = x;
            widest.delayMs = delay;
            out << QStringLiteral("repeat %1  # the repeat test's ticks, line %2 on")
                       .arg(run)
                       .arg(x.command->line);
            out << QStringLiteral("    ") + commandStatement(*x.command);
            if (const QString e = expectStatement(widest); !e.isEmpty())
                out << QStringLiteral("    ") + e;
            if (gap > kWaitOver) out << QStringLiteral("    wait %1ms").arg(gap);
            out << QStringLiteral("end");
            previousEnd = exchanges[i + run - 1].lastMs;
            i += run;
            continue;
        }
        out << commandStatement(*x.command);
        if (!x.command->bytes.empty()) {
            if (const QString e = expectStatement(x); !e.isEmpty()) out << e;
        }
        for (const TranscriptEntry* e : x.events) out << QStringLiteral("# ") + e->text;
        previousEnd = x.lastMs;
        ++i;
    }
    return out.join(u'\n') + u'\n';
}

}  // namespace runner
