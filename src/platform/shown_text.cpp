#include "platform/shown_text.h"

namespace platform {
namespace {

// Characters that move or reorder what follows them, beyond the C0 controls and DEL.
bool breaksTheLine(char16_t c) {
    return (c >= 0x80 && c <= 0x9F) ||      // C1 controls (NEL among them)
           c == 0x2028 || c == 0x2029 ||    // line and paragraph separators
           (c >= 0x202A && c <= 0x202E) ||  // bidirectional embeddings and overrides
           (c >= 0x2066 && c <= 0x2069);    // bidirectional isolates
}

bool needsShowing(char16_t c) {
    return c < 0x20 || c == 0x7F || breaksTheLine(c);
}

}  // namespace

QString shownText(QStringView text) {
    qsizetype first = 0;
    while (first < text.size() && !needsShowing(text[first].unicode())) ++first;
    if (first == text.size()) return text.toString();
    QString out = text.left(first).toString();
    out.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20)
            out += QChar(static_cast<char16_t>(0x2400 + c));
        else if (c == 0x7F)
            out += QChar(u'\u2421');
        else if (breaksTheLine(c))
            out += QStringLiteral("<U+%1>")
                       .arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'))
                       .toUpper();
        else
            out += QChar(c);
    }
    return out;
}

}  // namespace platform
