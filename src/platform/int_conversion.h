// Integers typed into the edit boxes (baud rate, data bits, read count, file position).
//
// The accepted forms: leading blanks, one optional sign, then either decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X", and nothing after the number. A hex
// number is a 32-bit pattern, so "$FFFFFFFF" is -1 and a minus sign in front of it wraps.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace platform {

// The value of `text` as a signed 32-bit integer; nullopt when the text is not one.
std::optional<std::int32_t> parseInt32(QStringView text);

// Like parseInt32, but decimal values up to 4294967295 are accepted too; the result is the
// 32-bit two's-complement pattern, so "-1" and "4294967295" give the same value.
std::optional<std::uint32_t> parsePosition(QStringView text);

class ConversionError : public std::runtime_error {
  public:
    explicit ConversionError(const QString& text);
};

// parseInt32 for callers that treat a bad number as an error to report.
// Throws ConversionError ("'<text>' is not a valid integer value").
std::int32_t strToInt(const QString& text);

}  // namespace platform
