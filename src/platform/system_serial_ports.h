// The serial ports of the system the program was built for: the build picks the file that
// defines this (POSIX terminals on Linux, communications ports on Windows).
#pragma once

#include <memory>

#include "platform/serial_device.h"

namespace platform {

std::unique_ptr<SerialPorts> systemSerialPorts();

}  // namespace platform
