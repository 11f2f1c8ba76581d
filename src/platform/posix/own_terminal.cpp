/*
 * Collects the device numbers of the terminals this process is attached to, from its standard
 * streams and from its own stat line. Duplicates are kept, as when all three streams and the
 * controlling terminal are one device, so the list suits a membership test and not a count.
 */
#include "platform/posix/own_terminal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {

std::optional<dev_t> controllingTerminalOf(std::string_view procStat) {
    // After the program name: state, ppid, pgrp, session, tty_nr.
    const auto nameEnd = procStat.rfind(')');
    if (nameEnd == std::string_view::npos) return std::nullopt;
    std::string_view rest = procStat.substr(nameEnd + 1);
    std::string_view field;
    // The fifth field is the one left in `field`. In "7 (a) b) S 1 7 7 34816 0" the search from
    // the end cuts after the second parenthesis, and the fifth field from there is 34816.
    for (int i = 0; i < 5; ++i) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    long long ttyNr = 0;
    const auto [stop, ec] = std::from_chars(field.data(), field.data() + field.size(), ttyNr);
    if (ec != std::errc() || stop != field.data() + field.size() || ttyNr <= 0) {
        return std::nullopt;
    }
    // The kernel's encoding: minor bits 0-7, major bits 8-19, the minor's upper bits from 20.
    const auto n = static_cast<unsigned long long>(ttyNr);
    // 34816 is 0x8800, so major 0x88 (136) and minor 0.
    const auto majorNumber = static_cast<unsigned>((n >> 8) & 0xfffu);
    const auto minorNumber = static_cast<unsigned>((n & 0xffu) | ((n >> 12) & 0xfff00u));
    return makedev(majorNumber, minorNumber);
}

std::vector<dev_t> ownTerminalDevices() {
    std::vector<dev_t> devices;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
            devices.push_back(st.st_rdev);
        }
    }
    std::ifstream stat("/proc/self/stat");
    // An unreadable file leaves the line empty, which gives no controlling terminal.
    const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    if (const auto controlling = controllingTerminalOf(line)) devices.push_back(*controlling);
    return devices;
}

}  // namespace platform
