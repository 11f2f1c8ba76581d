/*
 * Builds both 256-entry tables at compile time, so a trace costs a lookup and callers on different
 * threads share constant data without a lock. The single-byte functions index a table by the byte
 * itself, which cannot go out of range.
 */
#include "link/trace_format.h"

namespace kxlink {

namespace {

// The traces run over whole file transfers, so each byte's text is looked up rather than
// formatted.
constexpr std::array<TraceToken, 256> makeDecimalTable() {
    std::array<TraceToken, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        TraceToken& t = table[v];
        std::uint8_t len = 0;
        // Leading zeros are skipped: 7 takes neither branch and gives one digit, while 205 gives
        // 2, then 205 / 10 % 10 = 0, then 5.
        if (v >= 100) t.text[len++] = static_cast<char16_t>(u'0' + v / 100);
        if (v >= 10) t.text[len++] = static_cast<char16_t>(u'0' + v / 10 % 10);
        t.text[len++] = static_cast<char16_t>(u'0' + v % 10);
        // Taken before the blanks are added, so 205 has word 3 and length 5.
        t.word = len;
        t.text[len++] = u' ';
        t.text[len++] = u' ';
        t.length = len;
    }
    return table;
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

constexpr std::array<TraceToken, 256> makeHexTable() {
    std::array<TraceToken, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        TraceToken& t = table[v];
        t.text = {u' ', u'0', u'x', kHexDigits[v >> 4], kHexDigits[v & 0x0F]};
        t.length = 5;
        t.lead = 1;
        t.word = 4;
    }
    return table;
}

constexpr std::array<TraceToken, 256> kDecimal = makeDecimalTable();
constexpr std::array<TraceToken, 256> kHex = makeHexTable();

}  // namespace

const TraceToken& decimalToken(std::uint8_t b) {
    return kDecimal[b];
}

const TraceToken& hexToken(std::uint8_t b) {
    return kHex[b];
}

QString hexTrace(std::uint8_t b) {
    return kHex[b].view().toString();
}

QString decimalTrace(const std::uint8_t* data, std::size_t n) {
    qsizetype total = 0;
    for (std::size_t i = 0; i < n; ++i) total += kDecimal[data[i]].length;

    // The characters start out unset, so the loop below must write exactly the total summed above:
    // 58, 0 and 255 need 4 + 3 + 5 = 12.
    QString out(total, Qt::Uninitialized);
    QChar* dst = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const TraceToken& t = kDecimal[data[i]];
        for (std::uint8_t k = 0; k < t.length; ++k) *dst++ = QChar(t.text[k]);
    }
    return out;
}

}  // namespace kxlink
