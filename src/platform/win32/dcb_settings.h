// The line settings as a Win32 device control block (DCB) holds them.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/line_settings.h"

namespace platform {

// Puts the four settings into `dcb`, every other field as it was.
void applyLineSettings(DCB& dcb, const LineSettings& settings);

// The four settings `dcb` holds; nullopt when its parity or stop-bit field holds a value
// that Windows does not define.
std::optional<LineSettings> lineSettingsOf(const DCB& dcb);

// A port as a binary frame protocol needs it, whatever a program before left in the device,
// the same as on Linux: every byte passed through as it is (binary, as Windows demands anyway;
// NULs kept and no error character put in for a damaged byte, either of which would change a
// frame; no XON/XOFF, whose 0x11 and 0x13 are ordinary bytes of a frame or a reply), and no call
// stopped by a line error until it is cleared (Linux has no such stop; the link clears errors
// itself). Line settings, DTR/RTS and hardware flow control are left as they are.
void makeRaw(DCB& dcb);

}  // namespace platform
