#include "platform/posix/device_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

namespace platform {

namespace {

std::optional<long> numberIn(std::string_view name) {
    long value = 0;
    const auto [stop, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (ec != std::errc() || stop != name.data() + name.size() || value < 0) return std::nullopt;
    return value;
}

class Directory {
  public:
    explicit Directory(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~Directory() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

  private:
    DIR* dir_;
};

// The pty index of a Unix 98 pseudo-terminal slave (majors 136 to 143), nullopt for any other
// device.
std::optional<unsigned> ptySlaveIndex(dev_t device) {
    constexpr unsigned kFirstSlaveMajor = 136;
    constexpr unsigned kSlaveMajors = 8;
    const unsigned majorNumber = major(device);
    if (majorNumber < kFirstSlaveMajor || majorNumber >= kFirstSlaveMajor + kSlaveMajors) {
        return std::nullopt;
    }
    return (majorNumber - kFirstSlaveMajor) * 256 + minor(device);
}

// The value of a field ("flags:", "tty-index:") of a descriptor's fdinfo, in `base`.
std::optional<long> fdinfoField(const std::string& fdinfo, std::string_view key, int base) {
    std::ifstream info(fdinfo);
    std::string line;
    while (std::getline(info, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string_view value(line);
        value.remove_prefix(key.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        long number = 0;
        const auto [stop, ec] =
            std::from_chars(value.data(), value.data() + value.size(), number, base);
        if (ec == std::errc() && stop == value.data() + value.size()) return number;
        return std::nullopt;
    }
    return std::nullopt;
}

// A descriptor that only names the node (O_PATH) has nothing open: the driver never saw it.
bool opensTheDevice(const std::string& fdinfo) {
    const auto flags = fdinfoField(fdinfo, "flags:", 8);
    return !flags || (*flags & O_PATH) == 0;
}

// What one process's descriptors show: whether one is the device, and whether one is the
// master of the pty the device is the slave of.
struct ProcessLook {
    bool holds = false;
    bool holdsMaster = false;
};

ProcessLook lookAt(const std::string& process, dev_t device, std::optional<unsigned> ptyIndex,
                   int except) {
    const dev_t ptmx = makedev(5, 2);
    ProcessLook look;
    const std::string fdFolder = process + "/fd";
    const Directory fds(fdFolder);
    if (fds.get() == nullptr) return look;  // ended meanwhile, or not ours to look at
    while (const dirent* entry = ::readdir(fds.get())) {
        const auto fd = numberIn(entry->d_name);
        if (!fd || *fd == except) continue;
        struct stat node {};
        // stat() follows the descriptor's link to what it has open.
        if (::stat((fdFolder + "/" + entry->d_name).c_str(), &node) != 0) continue;
        if (!S_ISCHR(node.st_mode)) continue;
        const std::string fdinfo = process + "/fdinfo/" + entry->d_name;
        if (node.st_rdev == device && opensTheDevice(fdinfo)) look.holds = true;
        if (ptyIndex && node.st_rdev == ptmx &&
            fdinfoField(fdinfo, "tty-index:", 10) == static_cast<long>(*ptyIndex)) {
            look.holdsMaster = true;
        }
    }
    return look;
}

}  // namespace

DeviceHolders deviceHolders(dev_t device, int except, const std::string& procRoot) {
    DeviceHolders holders;
    const pid_t self = ::getpid();
    const Directory proc(procRoot);
    if (proc.get() == nullptr) return holders;
    const auto ptyIndex = ptySlaveIndex(device);
    while (const dirent* entry = ::readdir(proc.get())) {
        const auto pid = numberIn(entry->d_name);
        if (!pid || *pid == 0) continue;
        const bool isSelf = *pid == self;
        const ProcessLook look =
            lookAt(procRoot + "/" + entry->d_name, device, ptyIndex, isSelf ? except : -1);
        if (!look.holds) continue;
        // This program's own descriptors always count: it is never the far end of its port.
        if (isSelf) {
            holders.heldHere = true;
        } else if (look.holdsMaster) {
            holders.otherSide.push_back(static_cast<pid_t>(*pid));
        } else {
            holders.others.push_back(static_cast<pid_t>(*pid));
        }
    }
    std::sort(holders.others.begin(), holders.others.end());
    std::sort(holders.otherSide.begin(), holders.otherSide.end());
    return holders;
}

std::string processText(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    std::string text = "process " + std::to_string(pid);
    if (!name.empty()) text += " (" + name + ")";
    return text;
}

std::string holdersText(const std::vector<pid_t>& holders) {
    if (holders.empty()) return {};
    std::string text = processText(holders.front());
    if (const std::size_t more = holders.size() - 1; more == 1) {
        text += " and 1 other process";
    } else if (more > 1) {
        text += " and " + std::to_string(more) + " other processes";
    }
    return text;
}

}  // namespace platform
