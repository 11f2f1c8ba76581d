#include "platform/net/net_serial_ports.h"

#include "platform/net/net_probe.h"

namespace platform {

Result<std::shared_ptr<SerialDevice>> NetSerialPorts::open(const std::string& name) {
    auto address = parseNetPortName(name);
    if (!address) return address.error();
    auto device = NetSerialDevice::open(address.value(), options_);
    if (!device) return device.error();
    return std::shared_ptr<SerialDevice>(std::move(device).value());
}

bool NetSerialPorts::carriesLineSettings(const std::string& name) const {
    auto address = parseNetPortName(name);
    return !address || address.value().scheme != NetScheme::RawTcp;
}

bool NetSerialPorts::answers(const std::string& name, std::chrono::milliseconds bound) const {
    auto address = parseNetPortName(name);
    return address && netPortAnswers(address.value(), bound);
}

std::string NetSerialPorts::systemDevicePath(const std::string& name) const {
    auto address = parseNetPortName(name);
    return address ? address.value().url() : name;
}

}  // namespace platform
