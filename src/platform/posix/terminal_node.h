// Telling from a device number alone, before anything is opened, whether a node can be a port.
//
// Why this exists: opening a device runs its driver, and for some devices that is an act in
// itself: /dev/ptmx creates a pty pair, /dev/watchdog arms the machine's watchdog. So a node is
// judged by what the kernel says about its number first, and opened only when it may be a
// terminal line of its own; the opened descriptor is still checked with isatty().
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// The class the kernel files a character device under ("tty", "mem", "watchdog", ...), read
// from <sysRoot>/dev/char/<major>:<minor>/subsystem; nullopt when sysfs does not list the
// device (pseudo-terminal slaves are not listed) or is not mounted.
std::optional<std::string> charDeviceClass(dev_t rdev, const std::string& sysRoot = "/sys");

// The nodes that pass isatty() but name no line of their own: the controlling terminal
// (/dev/tty), the console, the current virtual console (/dev/tty0) and the pty multiplexer
// (/dev/ptmx and the devpts one). A lock on an alias's own node would not make its line
// exclusive, and opening the multiplexer creates a new pty.
bool isAliasTerminal(dev_t rdev);

// A character device with this number may be opened as a port: no alias, and filed as a tty
// where sysfs knows it.
bool mayBePort(dev_t rdev, const std::string& sysRoot = "/sys");

}  // namespace platform
