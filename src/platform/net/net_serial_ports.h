// The ports on other machines: every name that starts with rfc2217:// or tcp://, parsed
// strictly (net_port_name.h) before anything goes out, opened as a NetSerialDevice. A routing
// SerialPorts puts these beside the system's ports. Network ports take no lock files: the
// server holds the device, and refuses a client beyond its own limit.
#pragma once

#include "platform/net/net_serial_device.h"
#include "platform/serial_device.h"

namespace platform {

class NetSerialPorts : public SerialPorts {
  public:
    NetSerialPorts() = default;
    explicit NetSerialPorts(NetPortOptions options) : options_(options) {}

    // BadArgument naming what is wrong, for a name that does not parse; otherwise what
    // NetSerialDevice::open answers. Any thread.
    Result<std::shared_ptr<SerialDevice>> open(const std::string& name) override;
    bool owns(const std::string& name) const override { return isNetPortName(name); }
    // The URL, its scheme in lower case; the name as it is when it does not parse.
    std::string systemDevicePath(const std::string& name) const override;
    // tcp:// is the bytes alone: the server's device keeps its own settings.
    bool carriesLineSettings(const std::string& name) const override;
    // A network port is there again when its server accepts a connection (net_probe.h).
    bool answersWhenAsked(const std::string& name) const override { return owns(name); }
    bool answers(const std::string& name, std::chrono::milliseconds bound) const override;

  private:
    NetPortOptions options_;
};

}  // namespace platform
