// TO BE REMOVED once the session's last two callers (transcript_session.cpp,
// reopen_on_return.cpp) ask SerialPorts::systemDevicePath instead: this is Linux's rule on
// every system, which is the fault that question mends (a COM3 on Windows is no /dev/ttyS2).
// The rule itself lives in the POSIX backend (posix/posix_device_path.h); nothing new may call
// this.
#pragma once

#include <string>

namespace platform {

// The path a port name stands for: a name with '/' is a path used as it is; "COMn" (n >= 1)
// is /dev/ttyS{n-1}, as other Windows programs run on Linux see them; any other non-empty
// name X is /dev/X. An empty name gives "".
std::string devicePathForName(const std::string& name);

}  // namespace platform
