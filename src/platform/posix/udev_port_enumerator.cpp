#include "platform/posix/udev_port_enumerator.h"

#include <libudev.h>

#include <cerrno>
#include <string_view>

#include "platform/posix/linux_serial_ttys.h"
#include "platform/posix/udev_port_properties.h"

namespace platform {

namespace {

struct EnumerateDeleter {
    void operator()(udev_enumerate* handle) const { udev_enumerate_unref(handle); }
};
struct DeviceDeleter {
    void operator()(udev_device* handle) const { udev_device_unref(handle); }
};
using Device = std::unique_ptr<udev_device, DeviceDeleter>;

std::string orEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// What the pure mapping needs of a device. udev's properties are read only for a port that
// counts: they come from its database, a file read per device.
UdevTerminal terminalOf(udev_device* device) {
    UdevTerminal terminal;
    terminal.sysname = orEmpty(udev_device_get_sysname(device));
    terminal.devnode = orEmpty(udev_device_get_devnode(device));
    if (const char* type = udev_device_get_sysattr_value(device, "type")) terminal.uartType = type;
    if (!countsAsSerialPort(terminal.sysname, terminal.uartType)) return terminal;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device)) {
        terminal.properties.emplace(orEmpty(udev_list_entry_get_name(entry)),
                                    orEmpty(udev_list_entry_get_value(entry)));
    }
    return terminal;
}

// libudev's calls answer a negative errno.
Error udevError(int result, const std::string& what) {
    return Error::fromErrno(result < 0 ? -result : EIO, what);
}

}  // namespace

void UdevPortEnumerator::UdevDeleter::operator()(udev* handle) const {
    udev_unref(handle);
}
void UdevPortEnumerator::MonitorDeleter::operator()(udev_monitor* handle) const {
    udev_monitor_unref(handle);
}

Result<std::unique_ptr<UdevPortEnumerator>> UdevPortEnumerator::create() {
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context) return Error::fromErrno(errno ? errno : ENOMEM, "udev");
    std::unique_ptr<udev_monitor, MonitorDeleter> monitor(
        udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor) return Error::fromErrno(errno ? errno : EIO, "udev monitor");
    if (const int result =
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr);
        result < 0)
        return udevError(result, "udev monitor filter");
    if (const int result = udev_monitor_enable_receiving(monitor.get()); result < 0)
        return udevError(result, "udev monitor");
    return std::unique_ptr<UdevPortEnumerator>(
        new UdevPortEnumerator(std::move(context), std::move(monitor)));
}

UdevPortEnumerator::UdevPortEnumerator(std::unique_ptr<udev, UdevDeleter> context,
                                       std::unique_ptr<udev_monitor, MonitorDeleter> monitor)
    : udev_(std::move(context)), monitor_(std::move(monitor)) {
    // Monitor first, list second: a device that comes in between is listed by the event.
    notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_.get()),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onMonitorReadable(); });
    publish(scan());
}

UdevPortEnumerator::~UdevPortEnumerator() = default;

void UdevPortEnumerator::onMonitorReadable() {
    // The socket is non-blocking: take every queued event, then list once.
    while (Device device{udev_monitor_receive_device(monitor_.get())}) {
    }
    publish(scan());
}

std::vector<DetectedPort> UdevPortEnumerator::scan() const {
    std::vector<DetectedPort> found;
    std::unique_ptr<udev_enumerate, EnumerateDeleter> enumerate(udev_enumerate_new(udev_.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return ports();  // out of memory: keep what is shown
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const std::string_view syspath = udev_list_entry_get_name(entry);
        // Most terminals a PC lists are virtual consoles: skipped before udev reads them.
        if (isVirtualConsole(syspath.substr(syspath.rfind('/') + 1))) continue;
        const Device device{udev_device_new_from_syspath(udev_.get(), syspath.data())};
        if (!device) continue;  // gone since the listing
        if (auto port = portFromUdev(terminalOf(device.get()))) found.push_back(std::move(*port));
    }
    return found;
}

}  // namespace platform
