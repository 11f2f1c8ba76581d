/*
 * Judges a character device by its number alone. The alias numbers are ruled out first; then the
 * class that sysfs links to decides, and a number without a readable class still passes.
 */
#include "platform/posix/terminal_node.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

namespace platform {

std::optional<std::string> charDeviceClass(dev_t rdev, const std::string& sysRoot) {
    const std::filesystem::path link =
        std::filesystem::path(sysRoot) / "dev" / "char" /
        (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev))) / "subsystem";
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    // The link points to a path that ends in the class, such as ../../../../class/tty, so its last
    // component is the answer.
    if (error || !target.has_filename()) return std::nullopt;
    return target.filename().string();
}

bool isAliasTerminal(dev_t rdev) {
    // On Linux 5:0 is /dev/tty, 5:1 the console and 5:2 /dev/ptmx.
    if (major(rdev) == 5 && minor(rdev) <= 2) return true;
    if (major(rdev) == 4 && minor(rdev) == 0) return true;
    // Each devpts mount has a multiplexer of its own, with a number of its own.
    for (const char* multiplexer : {"/dev/ptmx", "/dev/pts/ptmx"}) {
        struct stat st {};
        if (::stat(multiplexer, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) {
            return true;
        }
    }
    return false;
}

bool mayBePort(dev_t rdev, const std::string& sysRoot) {
    if (isAliasTerminal(rdev)) return false;
    const auto deviceClass = charDeviceClass(rdev, sysRoot);
    return !deviceClass || *deviceClass == "tty";
}

}  // namespace platform
