// The serial ports as the kernel shows them in sysfs, read without udev (containers, minimal
// systems). A pure function of a directory tree, so that a fixture tree laid out like the
// real one tests it.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/port_enumerator.h"

namespace platform {

// Lists the serial ports of the system whose root directory is `root` ("/" for this one),
// in natural order:
// - every terminal in root/sys/class/tty that countsAsSerialPort() (linux_serial_ttys.h)
//   and whose node root/dev/<name> exists (in a container sysfs shows the host's devices,
//   but only the nodes passed in can be opened);
// - its USB strings and ids from the nearest ancestor of its `device` link that is a USB
//   device (manufacturer, product, serial, idVendor, idProduct);
// - its stable name from root/dev/serial/by-id (the first link, by name, that points at it).
// Paths in the result are the running system's ("/dev/ttyUSB0"), not prefixed by `root`.
// Reads attribute files and links only; opens no device. Missing or unreadable parts are
// left out (no sysfs at all: an empty list). Thread-safe.
std::vector<DetectedPort> scanSysfsPorts(const std::filesystem::path& root);

}  // namespace platform
