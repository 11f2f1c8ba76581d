// How bytes on the line are written into the trace view.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Not "link": every Qt header brings in <unistd.h> and its ::link(), which a namespace of that
// name at global scope collides with.
namespace kxlink {

// " 0x3A": a blank, then the byte as two upper-case hex digits.
QString hexTrace(std::uint8_t b);

// Each byte in decimal followed by two blanks ("58  0  255  "), all on one line.
QString decimalTrace(const std::uint8_t* data, std::size_t n);

}  // namespace kxlink
