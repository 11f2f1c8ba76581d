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
namespace kxlink {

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

const TraceToken& decimalToken(std::uint8_t b);
const TraceToken& hexToken(std::uint8_t b);

// " 0x3A": a blank, then the byte as two upper-case hex digits.
QString hexTrace(std::uint8_t b);

// Each byte in decimal followed by two blanks ("58  0  255  "), all on one line.
QString decimalTrace(const std::uint8_t* data, std::size_t n);

}  // namespace kxlink
