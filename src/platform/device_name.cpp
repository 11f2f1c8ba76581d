#include "platform/device_name.h"

#include "platform/system_serial_ports.h"

namespace platform {

std::string devicePathForName(const std::string& name) {
    return systemSerialPorts()->systemDevicePath(name);
}

}  // namespace platform
