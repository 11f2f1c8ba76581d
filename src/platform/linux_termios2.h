// Line settings through the kernel's termios2 requests (TCGETS2/TCSETS2 with BOTHER), so that
// any baud rate, 250000 say, reaches the driver exactly instead of the nearest B-constant.
//
// The kernel headers these need clash with <termios.h>, so this header includes neither and
// its implementation is the only file that sees them. Every function answers 0 on success or
// an errno value.
#pragma once

#include "platform/serial_device.h"

namespace platform::linux_termios2 {

// The device's baud rate, byte size, parity and stop bits. CSTOPB with 5-bit bytes is what
// the hardware sends as 1.5 stop bits, so it reads back as StopBits::OnePointFive.
int readLineSettings(int fd, LineSettings& settings);

// Changes those four fields and nothing else. The caller validates the combination: byte
// size 5..8, OnePointFive only with 5-bit bytes, baud rate not 0 (EINVAL otherwise).
int writeLineSettings(int fd, const LineSettings& settings);

// Raw mode: no echo, no signals, no line editing, no character translation, input
// enabled, modem control lines ignored, a read takes whatever is queued. The frame (byte
// size, parity, stop bits) and the baud rate stay as they are.
int makeRaw(int fd);

}  // namespace platform::linux_termios2
