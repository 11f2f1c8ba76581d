#include "runner/run_event.h"

#include <algorithm>
#include <cmath>

namespace runner {

const char* stationResultName(StationResult result) {
    switch (result) {
        case StationResult::Passed:
            return "passed";
        case StationResult::Failed:
            return "failed";
        case StationResult::Errored:
            return "error";
        case StationResult::Interrupted:
            return "interrupted";
    }
    return "error";
}

Spread spreadOf(std::vector<double> values) {
    Spread out;
    out.count = values.size();
    if (values.empty()) return out;
    std::sort(values.begin(), values.end());
    auto rank = [&](double p) {
        const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[std::clamp<std::size_t>(k, 1, values.size()) - 1];
    };
    out.p50 = rank(0.50);
    out.p95 = rank(0.95);
    out.max = values.back();
    return out;
}

namespace {

// Two upper-case hex digits: a report makes several of these a command on every station.
void appendHex(QString& out, std::uint8_t b) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    out += QChar(kDigits[b >> 4]);
    out += QChar(kDigits[b & 0x0F]);
}

}  // namespace

QString hexBytes(const std::vector<std::uint8_t>& bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::uint8_t b : bytes) {
        if (!out.isEmpty()) out += u' ';
        appendHex(out, b);
    }
    return out;
}

QString decimalBytes(const std::vector<std::uint8_t>& bytes) {
    QString out;
    for (std::uint8_t b : bytes) {
        if (!out.isEmpty()) out += u' ';
        out += QString::number(b);
    }
    return out;
}

QString patternText(const Pattern& pattern) {
    QString out;
    out.reserve(static_cast<qsizetype>(pattern.size()) * 3);
    for (const PatternByte& b : pattern) {
        if (!out.isEmpty()) out += u' ';
        if (b.any)
            out += QStringLiteral("??");
        else
            appendHex(out, b.value);
    }
    return out;
}

namespace {

QString msText(double ms) {
    return QString::number(std::llround(ms));
}

QString bytesWord(std::size_t n) {
    return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n);
}

}  // namespace

QString verdictText(const RunEvent& e) {
    switch (e.verdict) {
        case Verdict::Pass:
            return QStringLiteral("ok");
        case Verdict::Wrong: {
            const PatternByte want =
                e.wrongIndex < e.expected.size() ? e.expected[e.wrongIndex] : PatternByte{};
            const std::uint8_t got = e.wrongIndex < e.bytes.size() ? e.bytes[e.wrongIndex] : 0;
            return QStringLiteral("wrong at byte %1: expected %2, got %3")
                .arg(e.wrongIndex + 1)
                .arg(patternText({want}), hexBytes({got}));
        }
        case Verdict::Short:
            return QStringLiteral("short: %1 of %2 by %3 ms")
                .arg(e.bytes.size())
                .arg(bytesWord(e.expected.size()), msText(e.boundMs));
        case Verdict::Late:
            return QStringLiteral("late: +%1 ms (bound %2 ms)")
                .arg(msText(e.ms.value_or(0)), msText(e.boundMs));
        case Verdict::Extra:
            if (e.nothing) {
                return QStringLiteral("extra: %1 where nothing was expected within %2 ms")
                    .arg(bytesWord(e.extra.size()), msText(e.boundMs));
            }
            return QStringLiteral("extra: %1 after the reply (%2)")
                .arg(bytesWord(e.extra.size()), hexBytes(e.extra));
        case Verdict::Pending:
            break;
    }
    return QStringLiteral("not judged");
}

}  // namespace runner
