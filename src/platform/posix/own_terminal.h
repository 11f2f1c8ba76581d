// The terminals this program itself runs in, which it must never take as a port.
//
// Why this exists: "stdin", "/proc/self/fd/0" or the path of the operator's own terminal all
// name a perfectly good terminal device. Opened as a port, it would get frames written into
// it, and the operator's shell would be left in raw mode. A terminal is known by its device
// number (st_rdev), which every path, alias and symbolic link to it shares, so that is what
// these facts are and what a port is compared against.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The controlling terminal's device number from the text of /proc/<pid>/stat (its seventh
// field, tty_nr); nullopt when the process has none (0) or the text is no such line. The
// program name (second field) may hold blanks and parentheses.
std::optional<dev_t> controllingTerminalOf(std::string_view procStat);

// The device numbers of this process's standard streams that are terminals, and of its
// controlling terminal, read now (from descriptors 0 to 2 and /proc/self/stat; opens
// nothing). Thread-safe.
std::vector<dev_t> ownTerminalDevices();

}  // namespace platform
