#include "commands/repeat_test.h"

#include "commands/frames.h"

namespace commands {

std::int32_t repeatTestTick(CommandPort& port, std::int32_t count) {
    for (std::uint8_t byte : buildFrame(Command::VersionQuery, {}).bytes) port.sendByte(byte);
    // Wraps instead of overflowing after 2^31 ticks.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

}  // namespace commands
