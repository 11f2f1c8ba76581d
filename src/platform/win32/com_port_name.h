// What a typed port name opens on Windows.
#pragma once

#include <string>

namespace platform {

// The device path CreateFile opens for a port name: "COM3" (any case) opens "\\.\COM3", the
// form every port needs from COM10 on and every port takes, so it is always used; a name that
// starts with "\\.\" is a device path already and used as it is; any other name X is tried as
// "\\.\X" (a port that a driver names otherwise, e.g. "CNCA0"). An empty name gives "".
std::string comDevicePath(const std::string& name);

// The port's name as Windows lists it (the port box, the device-change messages): what
// comDevicePath opens, without the "\\.\" of a device path, and a "COMn" in any case as
// "COMn" (the device namespace ignores case; the list does not). Any other name as it is; ""
// for an empty name.
std::string comListedName(const std::string& name);

}  // namespace platform
