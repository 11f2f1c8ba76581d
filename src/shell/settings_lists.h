// The settings group's parity and stop-bit lists as the line settings they stand for. The
// lists are not in the settings' own order, so the window maps a selected position here.
#pragma once

#include <optional>

#include "platform/line_settings.h"

namespace shell {

// "EVENPARITY", "NOPARITY", "MARKPARITY", "ODDPARITY", "SPACEPARITY"; nullopt for a position
// outside the list (nothing selected).
std::optional<platform::Parity> parityAtListPosition(int position);

// "ONESTOPBIT", "ONE5STOPBITS", "TWOSTOPBITS"; nullopt outside the list.
std::optional<platform::StopBits> stopBitsAtListPosition(int position);

}  // namespace shell
