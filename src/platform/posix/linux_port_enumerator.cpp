// Linux picks its port enumerator at run time: udev when its daemon runs (hot-plug comes as
// events), otherwise (containers, minimal systems) a scan of /sys every second.
#include <unistd.h>

#include <cstdio>

#include "platform/port_enumerator.h"
#include "platform/posix/polling_port_enumerator.h"
#include "platform/posix/sysfs_port_scan.h"
#include "platform/posix/udev_port_enumerator.h"

namespace platform {

namespace {

// The control socket exists while the udev daemon runs; without it the monitor would stay
// silent and udev's database empty.
bool udevRunning() {
    return ::access("/run/udev/control", F_OK) == 0;
}

// A scan reads a few files per serial terminal (0.2 ms measured in a container); a second
// is soon enough after a plug.
constexpr std::chrono::seconds kSysfsRescan{1};

}  // namespace

std::unique_ptr<PortEnumerator> systemPortEnumerator() {
    if (udevRunning()) {
        auto udev = UdevPortEnumerator::create();
        if (udev) return std::move(udev).value();
        std::fprintf(stderr, "kx620m: ports found through /sys, not udev: %s\n",
                     udev.error().message.c_str());
    }
    return std::make_unique<PollingPortEnumerator>([] { return scanSysfsPorts("/"); },
                                                   kSysfsRescan);
}

}  // namespace platform
