#include "link/trace_format.h"

#include <array>

namespace kxlink {

namespace {

// The decimal trace runs over whole file transfers, so each byte's text is looked up rather
// than formatted.
struct DecimalEntry {
    std::array<char16_t, 5> text{};  // digits, then the two blanks
    std::uint8_t length = 0;
};

constexpr std::array<DecimalEntry, 256> makeDecimalTable() {
    std::array<DecimalEntry, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        DecimalEntry& e = table[v];
        std::uint8_t len = 0;
        if (v >= 100) e.text[len++] = static_cast<char16_t>(u'0' + v / 100);
        if (v >= 10) e.text[len++] = static_cast<char16_t>(u'0' + v / 10 % 10);
        e.text[len++] = static_cast<char16_t>(u'0' + v % 10);
        e.text[len++] = u' ';
        e.text[len++] = u' ';
        e.length = len;
    }
    return table;
}

constexpr std::array<DecimalEntry, 256> kDecimal = makeDecimalTable();

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

QString hexTrace(std::uint8_t b) {
    const char16_t text[] = {u' ', u'0', u'x', kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
    return QString(reinterpret_cast<const QChar*>(text), std::size(text));
}

QString decimalTrace(const std::uint8_t* data, std::size_t n) {
    qsizetype total = 0;
    for (std::size_t i = 0; i < n; ++i) total += kDecimal[data[i]].length;

    QString out(total, Qt::Uninitialized);
    QChar* dst = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const DecimalEntry& e = kDecimal[data[i]];
        for (std::uint8_t k = 0; k < e.length; ++k) *dst++ = QChar(e.text[k]);
    }
    return out;
}

}  // namespace kxlink
