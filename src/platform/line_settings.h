// The four line settings the tool applies to a serial device, and the one check of them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OnePointFive, Two };

struct LineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t byteSize = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool operator==(const LineSettings&) const = default;
};

// Whether a UART can be asked for these settings at all: a baud rate above 0, 5 to 8 data
// bits, a known parity and stop-bit value, and the stop bits a byte of that size can have
// (1.5 only with 5-bit bytes, 2 never with them, as a UART's one stop-bit flag gives).
// BadArgument says which setting is wrong. Every device checks with this before it applies
// anything; whether a device then takes the settings is its own answer.
Status validateLineSettings(const LineSettings& settings);

// The failures validateLineSettings gives for a rate or a byte size no line can have, for
// numbers typed before they become settings (which could not even hold -1 or 264):
// "baud rate -1: must be above 0", "data bits 264: must be 5 to 8".
Error badBaudRate(long long rate);
Error badByteSize(long long bits);

// "9600 baud, 8 data bits, no parity, 1 stop bit": for messages.
std::string describe(const LineSettings& settings);

}  // namespace platform
