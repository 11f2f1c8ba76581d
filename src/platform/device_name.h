// TO BE REMOVED once the session's last two callers (transcript_session.cpp,
// reopen_on_return.cpp) ask the SerialPorts they open with (SerialPorts::systemDevicePath):
// nothing new may call this.
#pragma once

#include <string>

namespace platform {

// What the system's own backend says `name` opens (SerialPorts::systemDevicePath): /dev/ttyS2
// for COM3 on Linux, COM3 on Windows. Names another backend owns are not asked of it.
std::string devicePathForName(const std::string& name);

}  // namespace platform
