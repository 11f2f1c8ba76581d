// Line settings through the kernel's termios2 requests (TCGETS2/TCSETS2 with BOTHER), so that
// any baud rate, 250000 say, reaches the driver exactly instead of the nearest B-constant.
//
// The kernel headers these need clash with <termios.h>, so this header includes neither and
// its implementation is the only file that sees them. A failure carries the errno value
// (EIO and the like when the device went away).
#pragma once

#include <array>
#include <cstdint>

#include "platform/line_settings.h"
#include "platform/result.h"

namespace platform::linux_termios2 {

// The device's baud rate, byte size, parity and stop bits. CSTOPB with 5-bit bytes is what
// the hardware sends as 1.5 stop bits, so it reads back as StopBits::OnePointFive.
Result<LineSettings> readLineSettings(int fd);

// Changes those four fields and nothing else. The settings must have passed
// validateLineSettings().
Status writeLineSettings(int fd, const LineSettings& settings);

// Raw mode: no echo, no signals, no line editing, no character translation, no XON/XOFF, input
// enabled, modem control lines ignored, a read takes whatever is queued. The frame (byte
// size, parity, stop bits) and the baud rate stay as they are.
Status makeRaw(int fd);

// A line's whole terminal settings as found, kept to be put back. Opaque: the kernel's
// struct cannot be named outside this file's implementation.
struct SavedLine {
    alignas(8) std::array<std::uint8_t, 64> bytes{};
};

Result<SavedLine> saveLine(int fd);

// Puts every setting back at once, without waiting for queued output to drain (a line held
// up by flow control would otherwise keep the caller waiting without limit).
Status restoreLine(int fd, const SavedLine& saved);

}  // namespace platform::linux_termios2
