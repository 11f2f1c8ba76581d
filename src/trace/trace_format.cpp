/*
 * Joins the per-byte token tables into strings for the logs.
 */
#include "trace/trace_format.h"

namespace trace {

QString hexTrace(std::uint8_t b) {
    return hexToken(b).view().toString();
}

QString decimalTrace(const std::uint8_t* data, std::size_t n) {
    // Sizes the string exactly, as its characters start uninitialised: bytes 58 and 0 need 4 + 3 =
    // 7.
    qsizetype total = 0;
    for (std::size_t i = 0; i < n; ++i) total += decimalToken(data[i]).length;

    QString out(total, Qt::Uninitialized);
    QChar* dst = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const TraceToken& t = decimalToken(data[i]);
        for (std::uint8_t k = 0; k < t.length; ++k) *dst++ = QChar(t.text[k]);
    }
    return out;
}

}  // namespace trace
