/*
 * Walks the tty class directory under a given root and turns each entry that passes three filters
 * (not a virtual console, counts as a serial port, has a node in dev) into a DetectedPort. The
 * by-id links are read once into a map before the walk, then looked up by terminal name. USB
 * details come from climbing the canonical device path towards the canonical sys directory. File
 * system errors go into error codes and mean "absent", so one unreadable entry costs a field or a
 * port, not the scan.
 */
#include "platform/posix/sysfs_port_scan.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/posix/linux_serial_ttys.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// An existing but empty file gives an empty string, not nullopt, and the text keeps its trailing
// newline.
std::optional<std::string> readAttribute(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

QString attributeText(const fs::path& file) {
    const auto text = readAttribute(file);
    return text ? QString::fromStdString(*text).trimmed() : QString();
}

// A directory's entries; none when it cannot be read. (The iterator's own increment throws.)
std::vector<fs::path> entriesOf(const fs::path& directory) {
    std::vector<fs::path> entries;
    std::error_code error;
    // A failed increment ends the loop and keeps the entries gathered so far.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    return entries;
}

// Compares whole path components, and strictly: /sys/devices is below /sys, but /sys itself and
// /system are not.
bool isBelow(const fs::path& path, const fs::path& top) {
    const auto [topEnd, pathAt] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
    return topEnd == top.end() && pathAt != path.end();
}

// The USB device a terminal hangs on: the nearest ancestor of its device that carries USB
// ids (a usb-serial port sits under its interface, a CDC-ACM terminal on the interface).
std::optional<fs::path> usbDeviceOf(const fs::path& ttyDir, const fs::path& sysTop) {
    std::error_code error;
    const fs::path device = fs::canonical(ttyDir / "device", error);
    if (error) return std::nullopt;
    // Ends at sysTop at the latest. Both paths must be canonical, or the prefix comparison would
    // fail at once.
    for (fs::path dir = device; isBelow(dir, sysTop); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", error)) return dir;
    }
    return std::nullopt;
}

// Terminal name -> "/dev/serial/by-id/<link>", the first link by name for each terminal.
std::map<std::string, QString> stableLinks(const fs::path& root) {
    std::vector<fs::path> links = entriesOf(root / "dev/serial/by-id");
    std::sort(links.begin(), links.end());
    std::error_code error;
    std::map<std::string, QString> byTerminal;
    for (const auto& link : links) {
        // Reads the link's text without resolving it: ../../ttyUSB0 yields the key ttyUSB0. An
        // entry that is no symlink sets the error and is skipped.
        const fs::path target = fs::read_symlink(link, error);
        if (error) continue;
        // emplace leaves an existing key alone, so the sort above decides which link wins.
        byTerminal.emplace(target.filename().string(),
                           QStringLiteral("/dev/serial/by-id/") +
                               QString::fromStdString(link.filename().string()));
    }
    return byTerminal;
}

void addUsbDescriptors(DetectedPort& port, const fs::path& usbDevice) {
    port.manufacturer = attributeText(usbDevice / "manufacturer");
    port.product = attributeText(usbDevice / "product");
    port.serialNumber = attributeText(usbDevice / "serial");
    port.vendorId = attributeText(usbDevice / "idVendor");
    port.productId = attributeText(usbDevice / "idProduct");
}

}  // namespace

std::vector<DetectedPort> scanSysfsPorts(const fs::path& root) {
    std::error_code error;
    // Canonical because usbDeviceOf() compares it with resolved device paths, even when root
    // contains links.
    const fs::path sysTop = fs::canonical(root / "sys", error);
    if (error) return {};
    const auto links = stableLinks(root);

    std::vector<DetectedPort> ports;
    for (const fs::path& ttyDir : entriesOf(root / "sys/class/tty")) {
        const std::string name = ttyDir.filename().string();
        if (isVirtualConsole(name)) continue;
        const auto uartType = readAttribute(ttyDir / "type");
        if (!countsAsSerialPort(name, uartType)) continue;
        if (!fs::exists(root / "dev" / name, error)) continue;

        DetectedPort port;
        port.path = QStringLiteral("/dev/") + QString::fromStdString(name);
        if (uartType) port.uartType = uartTypeName(*uartType);
        if (const auto usbDevice = usbDeviceOf(ttyDir, sysTop)) addUsbDescriptors(port, *usbDevice);
        if (const auto link = links.find(name); link != links.end()) port.stableLink = link->second;
        ports.push_back(std::move(port));
    }
    // Directory iteration has no defined order.
    sortByPath(ports);
    return ports;
}

}  // namespace platform
