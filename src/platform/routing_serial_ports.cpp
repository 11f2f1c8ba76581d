#include "platform/routing_serial_ports.h"

#include <utility>

namespace platform {

RoutingSerialPorts::RoutingSerialPorts(std::vector<std::unique_ptr<SerialPorts>> backends)
    : backends_(std::move(backends)) {}

SerialPorts* RoutingSerialPorts::ownerOf(const std::string& name) const {
    for (const auto& backend : backends_)
        if (backend->owns(name)) return backend.get();
    return nullptr;
}

Result<std::shared_ptr<SerialDevice>> RoutingSerialPorts::open(const std::string& name) {
    if (SerialPorts* owner = ownerOf(name)) return owner->open(name);
    return Error::of(ErrorKind::BadArgument, name + ": no backend opens this name");
}

bool RoutingSerialPorts::owns(const std::string& name) const {
    return ownerOf(name) != nullptr;
}

std::string RoutingSerialPorts::systemDevicePath(const std::string& name) const {
    const SerialPorts* owner = ownerOf(name);
    return owner != nullptr ? owner->systemDevicePath(name) : std::string();
}

bool RoutingSerialPorts::carriesLineSettings(const std::string& name) const {
    const SerialPorts* owner = ownerOf(name);
    return owner == nullptr || owner->carriesLineSettings(name);
}

bool RoutingSerialPorts::answersWhenAsked(const std::string& name) const {
    const SerialPorts* owner = ownerOf(name);
    return owner != nullptr && owner->answersWhenAsked(name);
}

bool RoutingSerialPorts::answers(const std::string& name, std::chrono::milliseconds bound) const {
    const SerialPorts* owner = ownerOf(name);
    return owner != nullptr && owner->answers(name, bound);
}

}  // namespace platform
