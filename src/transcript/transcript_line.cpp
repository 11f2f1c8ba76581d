#include "transcript/transcript_line.h"

namespace transcript {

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

QString LineParts::tail() const {
    if (trail.isEmpty()) return {};
    QString out = kBeforeTrail.toString();
    out += trail;
    return out;
}

}  // namespace transcript
