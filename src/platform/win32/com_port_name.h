// What a typed port name opens on Windows.
#pragma once

#include <string>

namespace platform {

// The device path CreateFile opens for a port name: "COM3" (any case) opens "\\.\COM3", the
// form every port needs from COM10 on and every port takes, so it is always used; a name that
// starts with "\\.\" is a device path already and used as it is; any other name X is tried as
// "\\.\X" (a port that a driver names otherwise, e.g. "CNCA0"). An empty name gives "".
std::string comDevicePath(const std::string& name);

}  // namespace platform
