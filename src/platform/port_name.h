// What every port name must be, whatever the system and whether the ports are real or fake.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Success for a name that can be looked up at all. An empty name fails with BadArgument "no
// serial device name given". A name holding NUL fails with BadArgument too: the system would
// see only the part before the NUL and open a different device than the one typed; the
// message shows the NUL as \0.
Status checkPortName(const std::string& name);

}  // namespace platform
