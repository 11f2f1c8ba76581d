#include "platform/visible_text.h"

namespace platform {
namespace {

bool turnsTextAround(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString hex(char16_t c, int digits) {
    return QString::number(unsigned(c), 16).toUpper().rightJustified(digits, u'0');
}

}  // namespace

QString visibleText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c < 0x20 || c == 0x7F) {
            out += QLatin1String("\\x") + hex(c, 2);
        } else if ((c >= 0x80 && c <= 0x9F) || turnsTextAround(c)) {
            out += QLatin1String("\\u{") + hex(c, 4) + QLatin1Char('}');
        } else {
            out += qc;
        }
    }
    return out;
}

}  // namespace platform
