// Opening a name as a POSIX port: look the name up first, open only a terminal of its own,
// then take it by every guard that other serial programs honour.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "platform/device_name.h"
#include "platform/port_name.h"
#include "platform/posix/permission_hint.h"
#include "platform/posix/posix_serial_device.h"
#include "platform/posix/terminal_node.h"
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

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    int code = 0;
    while ((code = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return code == 0 && found != nullptr ? std::string(found->gr_name) : std::string();
}

Error permissionDenied(int code, const std::string& path, const struct stat& node) {
    Error error = openFailure(code, path);
    const bool groupMayReadAndWrite = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const std::string hint = permissionHint(groupName(node.st_gid), groupMayReadAndWrite);
    if (!hint.empty()) error.message += "; " + hint;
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

Error PosixSerialPorts::inUse(const Port& port) const {
    return inUseBy(port.path,
                   UucpLock::liveHolder(environment_.lockDirectory, port.resolved, ::getpid()));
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
        // A non-root open of a line in another holder's exclusive mode.
        if (code == EBUSY) return inUse(port);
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
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return inUse(port);
    // The flock keeps out every other open that asks, root included, and it dies with the
    // process, so it also keeps this process's own opens of the port apart.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? inUse(port) : openFailure(errno, port.path);
    }
    auto lock = UucpLock::acquire(environment_.lockDirectory, port.resolved, port.path, ::getpid());
    if (!lock) return lock.error();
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
    port.path = devicePathForName(name);

    // O_PATH looks the name up and runs no driver code: nothing is opened yet.
    const ScopedFd node(::open(port.path.c_str(), O_PATH | O_CLOEXEC));
    if (node.get() < 0) return openFailure(errno, port.path);
    if (::fstat(node.get(), &port.node) != 0) return openFailure(errno, port.path);
    if (auto refused = refuseBeforeOpening(port)) return *refused;
    port.resolved = resolvedPath(node.get(), port.path);
    // A port that another program has locked is not even opened: the first open of a serial
    // line raises its modem lines.
    if (auto holder = UucpLock::liveHolder(environment_.lockDirectory, port.resolved, ::getpid())) {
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

std::unique_ptr<SerialPorts> systemSerialPorts() {
    return std::make_unique<PosixSerialPorts>();
}

}  // namespace platform
