// Opening a name as a POSIX port: look the name up first, open only a terminal of its own,
// then take it by every guard that other serial programs honour.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/port_name.h"
#include "platform/posix/device_holders.h"
#include "platform/posix/permission_hint.h"
#include "platform/posix/posix_serial_device.h"
#include "platform/posix/terminal_node.h"
#include "platform/shown_text.h"
#include "platform/system_serial_ports.h"

namespace platform {

namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

class ScopedFd {
  public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// An open failure never means "hung up" to the caller, whatever errno says.
Error openFailure(int code, const std::string& path) {
    Error error = Error::fromErrno(code, path);
    error.kind = ErrorKind::OsFailure;
    return error;
}

Error notATerminal(const std::string& path) {
    return {ErrorKind::OsFailure, ENOTTY, path + ": not a serial device"};
}

// getpwuid_r / getgrgid_r into a buffer that grows as they ask.
template <typename Entry, typename Lookup>
std::optional<std::string> nameFrom(Lookup lookup) {
    std::vector<char> buffer(4096);
    Entry entry{};
    Entry* found = nullptr;
    int code = 0;
    while ((code = lookup(&entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (code != 0 || found == nullptr) return std::nullopt;
    if constexpr (std::is_same_v<Entry, passwd>) {
        return std::string(found->pw_name);
    } else {
        return std::string(found->gr_name);
    }
}

std::optional<std::string> userName(uid_t uid) {
    return nameFrom<passwd>([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, buffer, size, found);
    });
}

std::optional<std::string> groupName(gid_t gid) {
    return nameFrom<group>([gid](group* entry, char* buffer, std::size_t size, group** found) {
        return ::getgrgid_r(gid, entry, buffer, size, found);
    });
}

bool runsInGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the group database lists this program's user in the group now, whatever this
// session's groups are.
bool userInGroup(gid_t gid) {
    const auto user = userName(::geteuid());
    if (!user) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->c_str(), ::getegid(), groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->c_str(), ::getegid(), groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

Error permissionDenied(int code, const std::string& path, const struct stat& node) {
    Error error = openFailure(code, path);
    NodeAccess access;
    access.mode = node.st_mode;
    access.owner = userName(node.st_uid).value_or(std::to_string(node.st_uid));
    const auto group = groupName(node.st_gid);
    access.group = group.value_or(std::to_string(node.st_gid));
    access.groupHasName = group.has_value();
    access.rootGroup = node.st_gid == 0;
    access.runsInGroup = runsInGroup(node.st_gid);
    access.userInGroup = userInGroup(node.st_gid);
    error.message += "; " + permissionHint(access);
    return error;
}

// The path of the node a descriptor holds, symbolic links resolved: what the lock file is
// named after.
std::string resolvedPath(int fd, const std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) return {target, std::size_t(n)};
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Opens exactly the node that `node` (an O_PATH descriptor) looked up, so that nothing
// swapped in at `path` meanwhile is opened instead. Without /proc, `path` is opened and the
// caller's check of the opened node stands guard.
int openLookedUp(int node, const std::string& path) {
    const std::string viaNode = "/proc/self/fd/" + std::to_string(node);
    int fd = ::open(viaNode.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), kOpenFlags);
    return fd;
}

bool sameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

Error inUseBy(const std::string& path, const std::optional<std::string>& holder) {
    return {ErrorKind::OsFailure, EBUSY,
            path + ": in use by " + (holder ? *holder : std::string("another program"))};
}

}  // namespace

void PosixPortsEnvironment::reportOnStandardError(const std::string& line) {
    const std::string shown = shownText(QString::fromStdString(line)).toStdString();
    std::fprintf(stderr, "kx620m: %s\n", shown.c_str());
}

Error PosixSerialPorts::inUse(const Port& port, int ownFd) const {
    if (auto holder =
            UucpLock::liveHolder(environment_.lockDirectory, port.lockNames, ::getpid())) {
        return inUseBy(port.path, holder);
    }
    const DeviceHolders holders = deviceHolders(port.node.st_rdev, ownFd);
    if (!holders.others.empty()) return inUseBy(port.path, holdersText(holders.others));
    // The kernel refused the open itself (ownFd < 0) and nobody has the line open: a program
    // that ended left its exclusive mode on, which only root may clear.
    if (ownFd < 0 && !holders.heldHere) {
        return {ErrorKind::OsFailure, EBUSY,
                port.path +
                    ": exclusive mode left on the line by a program that ended (no process has "
                    "it open); only root can clear it: unplug and plug in the adapter, or ask "
                    "the administrator"};
    }
    return inUseBy(port.path, std::nullopt);
}

Status PosixSerialPorts::takeOverExclusive(int fd, const Port& port) const {
    if (auto holder =
            UucpLock::liveHolder(environment_.lockDirectory, port.lockNames, ::getpid())) {
        return inUseBy(port.path, holder);
    }
    const DeviceHolders holders = deviceHolders(port.node.st_rdev, fd);
    if (!holders.others.empty()) return inUseBy(port.path, holdersText(holders.others));
    // Another descriptor of this very program may have set it.
    if (holders.heldHere) return inUseBy(port.path, std::nullopt);
    if (::ioctl(fd, TIOCNXCL) != 0) return inUseBy(port.path, std::nullopt);
    if (environment_.report) {
        environment_.report(port.path +
                            ": exclusive mode left on the line by a program that ended (no "
                            "process has it open): cleared to take the port");
    }
    return Status::success();
}

std::optional<Error> PosixSerialPorts::refuseBeforeOpening(const Port& port) const {
    if (!S_ISCHR(port.node.st_mode) || !mayBePort(port.node.st_rdev)) {
        return notATerminal(port.path);
    }
    const auto own = environment_.ownTerminals ? environment_.ownTerminals() : std::vector<dev_t>{};
    if (std::find(own.begin(), own.end(), port.node.st_rdev) != own.end()) {
        return Error::of(ErrorKind::BadArgument,
                         port.path + ": the terminal this program runs in cannot be a port");
    }
    return std::nullopt;
}

Result<HeldLine> PosixSerialPorts::openPort(int node, const Port& port) const {
    const int fd = openLookedUp(node, port.path);
    if (fd < 0) {
        const int code = errno;
        if (code == EACCES || code == EPERM) return permissionDenied(code, port.path, port.node);
        // A non-root open of a line in exclusive mode. A leftover one cannot be cleared
        // without a descriptor, which the kernel gives only to root.
        if (code == EBUSY) return inUse(port, -1);
        return openFailure(code, port.path);
    }
    HeldLine line(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return openFailure(errno, port.path);
    if (!sameNode(opened, port.node) || !::isatty(fd)) return notATerminal(port.path);
    return line;
}

Status PosixSerialPorts::take(HeldLine& line, const Port& port) const {
    const int fd = line.fd();
    // Root passes another holder's TIOCEXCL, so it asks; an older kernel cannot tell.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        if (auto taken = takeOverExclusive(fd, port); !taken) return taken;
    }
    // The flock keeps out every other open that asks, root included, and it dies with the
    // process, so it also keeps this process's own opens of the port apart.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? inUse(port, fd) : openFailure(errno, port.path);
    }
    auto lock =
        UucpLock::acquire(environment_.lockDirectory, port.lockNames, port.path, ::getpid());
    if (!lock) return lock.error();
    if (const auto stale = lock.value().replacedStale(); stale && environment_.report) {
        environment_.report(port.path + ": removed the lock file of process " +
                            std::to_string(*stale) + ", which has ended: " + lock.value().file());
    }
    line.keepLock(std::move(lock).value());
    // TIOCEXCL adds the opens that do not ask (other programs), except root's.
    if (::ioctl(fd, TIOCEXCL) == 0) {
        line.markExclusive();
    } else if (errno != ENOTTY && errno != EINVAL) {
        return openFailure(errno, port.path);
    }
    auto saved = linux_termios2::saveLine(fd);
    if (!saved) return openFailure(saved.error().osCode, port.path);
    line.keepSettings(saved.value());
    if (auto raw = linux_termios2::makeRaw(fd); !raw) {
        return openFailure(raw.error().osCode, port.path);
    }
    return Status::success();
}

Result<std::shared_ptr<SerialDevice>> PosixSerialPorts::open(const std::string& name) {
    if (auto valid = checkPortName(name); !valid) return valid.error();
    Port port;
    port.path = posixDevicePath(name);

    // O_PATH looks the name up and runs no driver code: nothing is opened yet.
    const ScopedFd node(::open(port.path.c_str(), O_PATH | O_CLOEXEC));
    if (node.get() < 0) return openFailure(errno, port.path);
    if (::fstat(node.get(), &port.node) != 0) return openFailure(errno, port.path);
    if (auto refused = refuseBeforeOpening(port)) return *refused;
    port.resolved = resolvedPath(node.get(), port.path);
    port.lockNames = deviceLockNames(environment_.lockDirectory, port.resolved, port.node.st_rdev);
    // A port that another program has locked, under any of its names, is not even opened: the
    // first open of a serial line raises its modem lines.
    if (auto holder =
            UucpLock::liveHolder(environment_.lockDirectory, port.lockNames, ::getpid())) {
        return inUseBy(port.path, holder);
    }

    auto opened = openPort(node.get(), port);
    if (!opened) return opened.error();
    HeldLine line = std::move(opened).value();
    if (auto taken = take(line, port); !taken) return taken.error();

    auto eventWakeup = Wakeup::create();
    if (!eventWakeup) return eventWakeup.error();
    auto releaseWakeup = Wakeup::create();
    if (!releaseWakeup) return releaseWakeup.error();
    return std::shared_ptr<SerialDevice>(std::make_shared<PosixSerialDevice>(
        std::move(line), port.path, std::move(eventWakeup).value(),
        std::move(releaseWakeup).value()));
}

bool PosixSerialPorts::owns(const std::string&) const {
    return true;
}

std::string PosixSerialPorts::systemDevicePath(const std::string& name) const {
    return posixDevicePath(name);
}

std::unique_ptr<SerialPorts> systemSerialPorts() {
    return std::make_unique<PosixSerialPorts>();
}

}  // namespace platform
