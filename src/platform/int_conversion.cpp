#include "platform/int_conversion.h"

namespace platform {

namespace {

constexpr std::uint64_t kMaxPattern = 0xFFFFFFFFu;

struct Parsed {
    bool negative = false;
    bool hex = false;
    std::uint64_t magnitude = 0;  // never above kMaxPattern
};

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Number of characters taken by a hex prefix at `pos`, 0 when there is none. A lone "0" is
// a decimal zero, so "0x" counts only when the 'x' is there.
qsizetype hexPrefixLength(QStringView text, qsizetype pos) {
    if (pos >= text.size()) return 0;
    const char16_t c = text[pos].unicode();
    if (c == u'$' || c == u'x' || c == u'X') return 1;
    if (c == u'0' && pos + 1 < text.size()) {
        const char16_t next = text[pos + 1].unicode();
        if (next == u'x' || next == u'X') return 2;
    }
    return 0;
}

// Splits `text` into sign, base and magnitude. Magnitudes that do not fit in 32 bits fail
// here; the signed/unsigned range checks are left to the callers.
std::optional<Parsed> parse(QStringView text) {
    Parsed out;
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u' ') ++pos;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) {
        out.negative = text[pos] == u'-';
        ++pos;
    }
    const qsizetype prefix = hexPrefixLength(text, pos);
    out.hex = prefix > 0;
    pos += prefix;
    if (pos >= text.size()) return std::nullopt;

    const unsigned base = out.hex ? 16 : 10;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigit(text[pos].unicode());
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
        out.magnitude = out.magnitude * base + static_cast<unsigned>(digit);
        if (out.magnitude > kMaxPattern) return std::nullopt;
    }
    return out;
}

std::uint32_t pattern(const Parsed& p) {
    const auto bits = static_cast<std::uint32_t>(p.magnitude);
    return p.negative ? 0u - bits : bits;
}

}  // namespace

std::optional<std::int32_t> parseInt32(QStringView text) {
    const auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    if (!parsed->hex) {
        const std::uint64_t limit = parsed->negative ? 2147483648u : 2147483647u;
        if (parsed->magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(pattern(*parsed));
}

std::optional<std::uint32_t> parsePosition(QStringView text) {
    const auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    if (!parsed->hex && parsed->negative && parsed->magnitude > 2147483648u) return std::nullopt;
    return pattern(*parsed);
}

ConversionError::ConversionError(const QString& text)
    : std::runtime_error(
          (QLatin1Char('\'') + text + QLatin1String("' is not a valid integer value"))
              .toStdString()) {}

std::int32_t strToInt(const QString& text) {
    const auto value = parseInt32(text);
    if (!value) throw ConversionError(text);
    return *value;
}

}  // namespace platform
