// What a typed port name opens on Linux.
#pragma once

#include <string>

namespace platform {

// The path a port name stands for: a name with '/' is a path used as it is; "COMn" (n >= 1)
// is /dev/ttyS{n-1}, as other Windows programs run on Linux see them; any other non-empty
// name X is /dev/X. An empty name gives "".
std::string posixDevicePath(const std::string& name);

}  // namespace platform
