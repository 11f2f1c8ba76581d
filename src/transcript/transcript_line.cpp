#include "transcript/transcript_line.h"

#include <charconv>

namespace transcript {
namespace {

// The trail's characters ("+12 ms") into `out`; how many (0: none).
using TrailChars = std::array<char16_t, 16>;
qsizetype writeTrail(std::int32_t ms, TrailChars& out) {
    if (ms < 0) return 0;
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), ms).ptr;
    qsizetype n = 0;
    out[n++] = u'+';
    for (const char* d = digits.data(); d != end; ++d) out[n++] = static_cast<char16_t>(*d);
    for (const char16_t c : u" ms") out[n++] = c;
    return n - 1;  // less the terminating NUL of the literal
}

}  // namespace

ByteToken byteToken(std::uint8_t b, bool hex) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    ByteToken token;
    if (hex) {
        token.chars[0] = kDigits[b >> 4];
        token.chars[1] = kDigits[b & 0x0F];
        token.size = 2;
        return token;
    }
    if (b >= 100) token.chars[token.size++] = kDigits[b / 100];
    if (b >= 10) token.chars[token.size++] = kDigits[b / 10 % 10];
    token.chars[token.size++] = kDigits[b % 10];
    return token;
}

QString LineParts::lead() const {
    QString out = time;
    out += kAfterTime;
    out += mark;
    if (!label.isEmpty()) {
        out += kBeforeLabel;
        out += label;
    }
    if (bytes.count > 0) out += kBeforeBytes;
    return out;
}

QString LineParts::hangingLead() const {
    QString out = time;
    out += kAfterTime;
    out += mark;
    out += kBeforeBytes;
    return out;
}

QString LineParts::trail() const {
    TrailChars chars{};
    return QString(reinterpret_cast<const QChar*>(chars.data()), writeTrail(sinceCommandMs, chars));
}

QString LineParts::tail() const {
    if (sinceCommandMs < 0) return {};
    QString out = kBeforeTrail.toString();
    out += trail();
    return out;
}

qsizetype LineParts::tailSize() const {
    TrailChars chars{};
    const qsizetype trail = writeTrail(sinceCommandMs, chars);
    return trail == 0 ? 0 : kBeforeTrail.size() + trail;
}

}  // namespace transcript
