// One tick of the repeat test: the version query's frame, without its label or its pauses.
#pragma once

#include <cstdint>

#include "commands/command_port.h"

namespace commands {

// Sends the frame and answers the tick count after this tick.
std::int32_t repeatTestTick(CommandPort& port, std::int32_t count);

}  // namespace commands
