/*
 * Puts the device prefix before a port name, unless it is empty or already prefixed.
 */
#include "platform/win32/com_port_name.h"

namespace platform {

std::string comDevicePath(const std::string& name) {
    static const std::string kDevicePrefix = "\\\\.\\";
    if (name.empty() || name.rfind(kDevicePrefix, 0) == 0) return name;
    return kDevicePrefix + name;
}

}  // namespace platform
