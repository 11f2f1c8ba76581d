// How bytes on the line are written into the trace logs: the one definition of the text form.
// Pure functions, callable from any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>

// Not "link": every Qt header brings in <unistd.h> and its ::link(), which a namespace of that
// name at global scope collides with.
namespace trace {

// The text one byte leaves in a log. The decimal form is the byte's digits then two blanks
// (3 to 5 characters); the hex form is a blank, "0x" and two upper-case digits (5 characters).
struct TraceToken {
    std::array<char16_t, 5> text{};
    std::uint8_t length = 0;
    // How many characters lead before the word (the hex form's blank) and how many form the
    // word itself (digits, or "0x" and the hex digits); the rest are trailing blanks.
    std::uint8_t lead = 0;
    std::uint8_t word = 0;

    QStringView view() const { return QStringView(text.data(), length); }
};

namespace detail {

constexpr std::array<TraceToken, 256> makeDecimalTable() {
    std::array<TraceToken, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        TraceToken& t = table[v];
        std::uint8_t len = 0;
        if (v >= 100) t.text[len++] = static_cast<char16_t>(u'0' + v / 100);
        if (v >= 10) t.text[len++] = static_cast<char16_t>(u'0' + v / 10 % 10);
        t.text[len++] = static_cast<char16_t>(u'0' + v % 10);
        t.word = len;
        t.text[len++] = u' ';
        t.text[len++] = u' ';
        t.length = len;
    }
    return table;
}

constexpr std::array<TraceToken, 256> makeHexTable() {
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::array<TraceToken, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        TraceToken& t = table[v];
        t.text = {u' ', u'0', u'x', digits[v >> 4], digits[v & 0x0F]};
        t.length = 5;
        t.lead = 1;
        t.word = 4;
    }
    return table;
}

// Looked up rather than formatted: the traces run over whole file transfers.
inline constexpr std::array<TraceToken, 256> kDecimalTokens = makeDecimalTable();
inline constexpr std::array<TraceToken, 256> kHexTokens = makeHexTable();

}  // namespace detail

inline const TraceToken& decimalToken(std::uint8_t b) {
    return detail::kDecimalTokens[b];
}
inline const TraceToken& hexToken(std::uint8_t b) {
    return detail::kHexTokens[b];
}

// " 0x3A": a blank, then the byte as two upper-case hex digits.
QString hexTrace(std::uint8_t b);

// Each byte in decimal followed by two blanks ("58  0  255  "), all on one line.
QString decimalTrace(const std::uint8_t* data, std::size_t n);

}  // namespace trace
