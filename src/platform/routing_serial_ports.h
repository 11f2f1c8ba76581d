// The ports of every backend behind one SerialPorts: each name goes to the backend that owns
// it, so that a network address and a serial device can be opened side by side.
//
// The backends are asked in the order given, the first that owns a name opens it and says
// what it opens; the system's backend comes last and owns every name the others leave. A name
// that no backend owns (only when the last owns not everything) fails to open with
// BadArgument and opens nothing ("" as its device path).
//
// Thread-safety: as thread-safe as its backends; the list does not change after construction.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/serial_device.h"

namespace platform {

class RoutingSerialPorts final : public SerialPorts {
  public:
    // `backends` in the order they are asked, the system's last; none may be null.
    explicit RoutingSerialPorts(std::vector<std::unique_ptr<SerialPorts>> backends);

    Result<std::shared_ptr<SerialDevice>> open(const std::string& name) override;
    bool owns(const std::string& name) const override;
    std::string systemDevicePath(const std::string& name) const override;
    bool carriesLineSettings(const std::string& name) const override;
    bool answersWhenAsked(const std::string& name) const override;
    bool answers(const std::string& name, std::chrono::milliseconds bound) const override;

  private:
    // The backend that owns `name`; nullptr when none does.
    SerialPorts* ownerOf(const std::string& name) const;

    std::vector<std::unique_ptr<SerialPorts>> backends_;
};

}  // namespace platform
