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

namespace {

// The text a path or data frame's payload holds, read back as GBK; nullopt when it does not
// read (without the system's GBK table, ASCII alone reads back for sure).
std::optional<QString> textOf(const QByteArray& bytes) {
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    if (!gbk.isValid()) {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) > 127) return std::nullopt;
        }
        return QString::fromLatin1(bytes);
    }
    QString text = gbk(bytes);
    if (gbk.hasError()) return std::nullopt;
    return text;
}

// The argument the command's box would have held for `payload`; nullopt when none could.
std::optional<QString> argumentOf(commands::Command command,
                                  const std::vector<std::uint8_t>& payload) {
    const auto bytes = [&](std::size_t from) {
        return QByteArray(reinterpret_cast<const char*>(payload.data()) + from,
                          static_cast<qsizetype>(payload.size() - from));
    };
    switch (command) {
        case commands::Command::DiskTest:
        case commands::Command::VersionQuery:
        case commands::Command::CloseFile:
            return QString();
        case commands::Command::OpenFile:
        case commands::Command::CreateFile:
        case commands::Command::DeleteFile:
            return textOf(bytes(0));
        case commands::Command::WriteData:
            if (payload.empty()) return std::nullopt;
            return textOf(bytes(1));
        case commands::Command::ReadData:
            if (payload.size() != 1) return std::nullopt;
            return QString::number(payload[0]);
        case commands::Command::SetPosition:
            if (payload.size() != 4) return std::nullopt;
            return QString::number((std::uint32_t{payload[0]} << 24) |
                                   (std::uint32_t{payload[1]} << 16) |
                                   (std::uint32_t{payload[2]} << 8) | payload[3]);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> namedCommandFor(const QString& label,
                                       const std::vector<std::uint8_t>& frame) {
    const commands::CommandSpec* spec = commands::findCommand(label);
    if (!spec || frame.size() < 3) return std::nullopt;
    const auto argument = argumentOf(spec->command, {frame.begin() + 3, frame.end()});
    if (!argument) return std::nullopt;
    // The script must send what was sent: the frame built again from the argument, by the
    // button's own builder, is the frame or the command is not named.
    const commands::FrameOutcome rebuilt = spec->build(spec->code, *argument);
    if (!rebuilt.failure.isEmpty() || rebuilt.bytes != frame) return std::nullopt;
    if (!spec->editBox) return QString::fromLatin1(spec->name);
    return QString::fromLatin1(spec->name) + u' ' + quoteArgument(*argument);
}

namespace {

// Reads the lines in order: times since the first, a day added past midnight without dates.
class LineClock {
  public:
    std::int64_t msOf(QStringView line, qsizetype at, std::int64_t timeOfDayMs) {
        std::int64_t ms = timeOfDayMs + dayOffset_;
        if (at == 11) {
            const QDate date = QDate::fromString(line.left(10).toString(), Qt::ISODate);
            if (date.isValid()) ms = date.toJulianDay() * kDayMs + timeOfDayMs;
        } else if (last_ && ms < *last_) {
            dayOffset_ += kDayMs;
            ms += kDayMs;
        }
        if (!last_) first_ = ms;
        last_ = std::max(ms, last_.value_or(ms));
        return std::max<std::int64_t>(0, ms - first_);
    }

  private:
    std::optional<std::int64_t> last_;
    std::int64_t dayOffset_ = 0;
    std::int64_t first_ = 0;
};

// A command line's label and frame ("→ label  3A 64 …"); false when the frame does not read.
bool readCommand(QStringView rest, TranscriptEntry& e) {
    e.kind = Kind::Command;
    const QStringView body = rest.mid(2);  // "→ "
    const qsizetype split = body.indexOf(QStringLiteral("  "));
    e.text = (split < 0 ? body : body.left(split)).toString();
    if (e.text.endsWith(kTick)) {
        e.tick = true;
        e.text.chop(kTick.size());
    }
    if (split < 0) return true;
    const auto bytes = bytesOf(body.mid(split + 2).toString().split(u' ', Qt::SkipEmptyParts), 16);
    if (!bytes) return false;
    e.bytes = *bytes;
    return true;
}

// A hand-off's line ("←  100 13   +12 ms"): its time after the command, and its tokens, whose
// radix the whole file decides.
RawReceived readReceived(QStringView rest, TranscriptEntry& e) {
    e.kind = Kind::Received;
    QStringView body = rest.mid(1).trimmed();
    const qsizetype plus = body.lastIndexOf(QStringLiteral("   +"));
    if (plus >= 0 && body.endsWith(QStringLiteral(" ms"))) {
        bool ok = false;
        const int since = body.mid(plus + 4, body.size() - plus - 7).toInt(&ok);
        if (ok) e.sinceCommandMs = since;
        body = body.left(plus);
    }
    return receivedTokens(body);
}

struct PendingReceived {
    std::size_t entry;
    RawReceived raw;
};

// The received lines' bytes: hex only where a line is plainly hex, or where it could be
// either and some line of the file is plainly hex and none plainly decimal (the window's
// default is decimal).
void resolveReceived(const std::vector<PendingReceived>& received, TranscriptReading& out) {
    bool anyHex = false;
    bool anyDecimal = false;
    for (const PendingReceived& p : received) {
        anyHex = anyHex || p.raw.radix == Radix::Hex;
        anyDecimal = anyDecimal || p.raw.radix == Radix::Decimal;
    }
    for (const PendingReceived& p : received) {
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
}

}  // namespace

TranscriptReading readTranscript(QStringView text) {
    TranscriptReading out;
    std::vector<PendingReceived> received;
    LineClock clock;
    const QStringList lines = text.toString().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF))) line = line.mid(1);
        if (line.trimmed().isEmpty()) continue;
        const int number = static_cast<int>(i) + 1;
        // With the date ("2026-12-16 12:00:01.234") or without.
        const qsizetype at =
            line.size() > 11 && line[4] == u'-' && line[7] == u'-' && line[10] == u' ' ? 11 : 0;
        const auto time = timeOfDay(line, at);
        if (!time || line.mid(at + 12, 2) != QStringLiteral("  ")) {
            out.problems << QStringLiteral("line %1: not a transcript line").arg(number);
            continue;
        }
        TranscriptEntry e;
        e.line = number;
        e.ms = clock.msOf(line, at, *time);
        const QStringView rest = line.mid(at + 14);
        if (rest.startsWith(u'→')) {
            if (!readCommand(rest, e)) {
                out.problems << QStringLiteral("line %1: the frame is not hex bytes").arg(number);
                continue;
            }
        } else if (rest.startsWith(u'←')) {
            received.push_back({out.entries.size(), readReceived(rest, e)});
        } else {
            e.kind = Kind::Event;
            e.text = rest.toString();
        }
        out.entries.push_back(std::move(e));
    }
    resolveReceived(received, out);
    return out;
}

namespace {

// The exchanges in order; the events before the first command go to `out` as comments.
std::vector<Exchange> exchangesOf(const TranscriptReading& reading, QStringList& out) {
    std::vector<Exchange> exchanges;
    for (const TranscriptEntry& e : reading.entries) {
        if (e.kind == Kind::Command) {
            Exchange x;
            x.command = &e;
            // The frame went out a byte a millisecond at least, the version query's pauses on
            // top; a reply tells better below.
            auto sending = static_cast<std::int64_t>(e.bytes.size());
            if (const commands::CommandSpec* spec =
                    e.tick ? nullptr : commands::findCommand(e.text)) {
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
        if (e.kind != Kind::Received) {
            x.events.push_back(&e);
            continue;
        }
        if (x.reply.empty()) {
            // The reply tells when the command ended better than its length does.
            if (e.sinceCommandMs) x.endMs = e.ms - *e.sinceCommandMs;
            x.lastMs = std::max(x.endMs, e.ms);
        }
        x.reply.insert(x.reply.end(), e.bytes.begin(), e.bytes.end());
        x.delayMs = e.sinceCommandMs ? *e.sinceCommandMs : e.ms - x.endMs;
        x.lastMs = std::max(x.lastMs, e.ms);
    }
    return exchanges;
}

// A run of ticks with the same reply: one repeat, waiting between rounds as the ticks did
// (the median of their gaps).
void writeRepeat(const std::vector<Exchange>& run, QStringList& out) {
    std::vector<std::int64_t> gaps;
    std::int64_t delay = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
        if (k + 1 < run.size()) gaps.push_back(run[k + 1].command->ms - run[k].lastMs);
        delay = std::max(delay, run[k].delayMs);
    }
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                     gaps.end());
    const std::int64_t gap = std::max<std::int64_t>(0, gaps[gaps.size() / 2]);
    Exchange widest = run.front();
    widest.delayMs = delay;
    out << QStringLiteral("repeat %1  # the repeat test's ticks, line %2 on")
               .arg(run.size())
               .arg(run.front().command->line);
    out << QStringLiteral("    ") + commandStatement(*run.front().command);
    if (const QString e = expectStatement(widest); !e.isEmpty()) out << QStringLiteral("    ") + e;
    if (gap > kWaitOver) out << QStringLiteral("    wait %1ms").arg(gap);
    out << QStringLiteral("end");
}

void writeExchange(const Exchange& x, QStringList& out) {
    out << commandStatement(*x.command);
    if (!x.command->bytes.empty()) {
        if (const QString e = expectStatement(x); !e.isEmpty()) out << e;
    }
    for (const TranscriptEntry* e : x.events) out << QStringLiteral("# ") + e->text;
}

}  // namespace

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

    const std::vector<Exchange> exchanges = exchangesOf(reading, out);
    std::int64_t previousEnd = -1;
    for (std::size_t i = 0; i < exchanges.size();) {
        std::size_t run = 1;
        while (i + run < exchanges.size() && sameRound(exchanges[i], exchanges[i + run])) ++run;
        const Exchange& x = exchanges[i];
        if (previousEnd >= 0 && x.command->ms - previousEnd > kWaitOver)
            out << QStringLiteral("wait %1ms").arg(x.command->ms - previousEnd);
        if (run > 1) {
            writeRepeat({exchanges.begin() + static_cast<std::ptrdiff_t>(i),
                         exchanges.begin() + static_cast<std::ptrdiff_t>(i + run)},
                        out);
        } else {
            writeExchange(x, out);
        }
        previousEnd = exchanges[i + run - 1].lastMs;
        i += run;
    }
    return out.join(u'\n') + u'\n';
}

}  // namespace runner
