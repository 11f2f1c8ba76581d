#include "platform/posix/uucp_lock.h"

#include "platform/posix/device_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kDevPrefix = "/dev/";
// A lock file is eleven bytes; anything much longer is not one.
constexpr std::size_t kLongestContents = 64;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string cannotBeRead(int code) {
    return std::string("cannot be read (") + std::strerror(code) + ")";
}

// A default-made state means Absent. The pid counts only for NamesProcess, and says nothing about
// whether that process still runs.
struct LockFileState {
    enum class Kind { Absent, NamesProcess, Unusable };
    Kind kind = Kind::Absent;
    pid_t pid = 0;
    std::string why;  // for Unusable: what is wrong with it
};

LockFileState inspect(const std::string& file) {
    // O_NOFOLLOW makes a symbolic link fail to open, which ends as Unusable, and O_NONBLOCK keeps
    // a FIFO of that name from blocking the open until a writer comes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return {LockFileState::Kind::Unusable, 0, cannotBeRead(errno)};
    }
    // One byte more than the limit, so that a file of exactly 64 bytes can be told from a longer
    // one, which fills all 65 and is rejected below.
    char buffer[kLongestContents + 1];
    std::size_t got = 0;
    int readError = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            readError = errno;
            break;
        }
    }
    ::close(fd);
    if (readError != 0) {
        return {LockFileState::Kind::Unusable, 0, cannotBeRead(readError)};
    }
    const auto pid = got <= kLongestContents ? lockFilePid({buffer, got}) : std::nullopt;
    if (!pid) return {LockFileState::Kind::Unusable, 0, "names no process"};
    return {LockFileState::Kind::NamesProcess, *pid, {}};
}

// Signal 0 delivers nothing and only checks that the process exists. The pid must be positive, as
// lockFilePid() ensures: kill() takes zero and negative numbers as process groups.
bool isAlive(pid_t pid) {
    // EPERM: it exists, it is just not ours to signal.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string holderText(pid_t pid, const std::string& file) {
    return processText(pid) + ", which holds " + file;
}

Error heldBy(const std::string& shownPath, const std::string& what) {
    return {ErrorKind::OsFailure, EBUSY, shownPath + ": in use by " + what};
}

// Some program wrote it; only the operator can tell whether that program still uses the port.
Error unusable(const std::string& shownPath, const std::string& file, const LockFileState& state) {
    std::string message = shownPath;
    message += ": locked by ";
    message += file;
    message += ", which ";
    message += state.why;
    message += "; remove it if no program uses the port";
    return {ErrorKind::OsFailure, EBUSY, std::move(message)};
}

// "root", or "uid 1234" for an owner the system has no name for.
std::string ownerOf(const std::string& file) {
    struct stat node {};
    if (::lstat(file.c_str(), &node) != 0) return "an unknown user";
    passwd entry{};
    passwd* found = nullptr;
    char names[1024];
    if (::getpwuid_r(node.st_uid, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(node.st_uid);
}

// A stale lock file this user may not remove (another user's, in the sticky /run/lock). Taking
// the port without a lock of our own would hide us from every other UUCP program: one running
// as root would remove the stale file, write its own and open the line alongside us, which
// exclusive mode does not stop for root. Only someone who may remove the file can free the
// port for everyone.
Error staleButKept(const std::string& shownPath, const std::string& file, pid_t pid, int code) {
    std::string message = shownPath;
    message += ": stale lock file ";
    message += file;
    message += " of process ";
    message += std::to_string(pid);
    message += ", owned by ";
    message += ownerOf(file);
    message += ", cannot be removed (";
    message += std::strerror(code);
    message += "): ask the administrator to remove it";
    return {ErrorKind::OsFailure, EBUSY, std::move(message)};
}

// AlreadyThere is worth another look at the file; Impossible would not change by trying again.
enum class Written { Yes, AlreadyThere, Impossible };

// Writes our lock file whole beside its place, then links it in: link() never replaces a file
// another program put there meanwhile.
Written writeLockFile(const std::string& directory, const std::string& file, pid_t self) {
    // mkostemp() fills in the X's in this very string. The name begins with neither "LCK.." nor
    // "LK.", so deviceLockNames() does not take a half-written file for a lock.
    std::string temporary = directory + "/LTMP.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Written::Impossible;
    const std::string contents = lockFileContents(self);
    // mkostemp() creates the file readable by its owner alone; with 0644 programs of other users
    // can read the pid too. fchmod() is not subject to the umask.
    const bool complete =
        ::fchmod(fd, 0644) == 0 &&
        ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    // Closed before the link and checked, since some file systems report a failed write only here.
    const bool closed = ::close(fd) == 0;
    Written outcome = Written::Impossible;
    if (complete && closed) {
        if (::link(temporary.c_str(), file.c_str()) == 0) {
            outcome = Written::Yes;
        } else if (errno == EEXIST) {
            outcome = Written::AlreadyThere;
        }
    }
    ::unlink(temporary.c_str());
    return outcome;
}

std::string inFolder(const std::string& directory, const std::string& name) {
    std::string path = directory;
    path += '/';
    path += name;
    return path;
}

// The live holder or the unusable state that `file` makes a refusal of, if it does.
std::optional<Error> refusalBy(const std::string& file, const std::string& shownPath, pid_t self) {
    const LockFileState state = inspect(file);
    if (state.kind == LockFileState::Kind::Unusable) return unusable(shownPath, file, state);
    if (state.kind == LockFileState::Kind::NamesProcess && state.pid != self &&
        isAlive(state.pid)) {
        return heldBy(shownPath, holderText(state.pid, file));
    }
    // Absent, our own, or left by a process that is gone: no objection. A stale file found this
    // way stays in place.
    return std::nullopt;
}

// Unlike refusalBy(), this passes over an unusable file, because it answers only who holds the
// device.
std::optional<std::string> liveHolderIn(const std::string& file, pid_t self) {
    const LockFileState state = inspect(file);
    if (state.kind != LockFileState::Kind::NamesProcess || state.pid == self ||
        !isAlive(state.pid)) {
        return std::nullopt;
    }
    return holderText(state.pid, file);
}

// "LK.004.136.003" or "LK.136.3": whether the numbers after "LK." end in `major` and `minor`.
bool svr4NameOf(std::string_view name, unsigned major, unsigned minor) {
    constexpr std::string_view kPrefix = "LK.";
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    name.remove_prefix(kPrefix.size());
    std::vector<unsigned long> numbers;
    while (!name.empty()) {
        const auto dot = name.find('.');
        const std::string_view field = name.substr(0, dot);
        unsigned long value = 0;
        const auto [stop, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // The whole field has to be digits: "13a" stops the parse early and rejects the name.
        if (field.empty() || ec != std::errc() || stop != field.data() + field.size()) return false;
        numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
        if (name.empty()) return false;  // a trailing dot
    }
    if (numbers.size() != 2 && numbers.size() != 3) return false;
    // Leading zeros do not matter: "LK.004.136.003" gives 4, 136, 3 and matches major 136, minor
    // 3. The first of three numbers is not compared.
    return numbers[numbers.size() - 2] == major && numbers.back() == minor;
}

// How many folders below /dev a lock name's path may go through (serial/by-id/x is two).
constexpr int kDeepestLockPath = 6;

bool isComponent(std::string_view part) {
    return !part.empty() && part != "." && part != "..";
}

// Whether `rest` (a lock file's name after "LCK..") stands for the character device `device`
// below `folder`: the whole of it as a file name there (links followed), or its part before
// some '_' as a subfolder and the rest below that.
bool namesDevice(const std::string& folder, std::string_view rest, dev_t device, int depth) {
    // An '_' may stand for a '/' or belong to the name itself, so every cut is tried. For
    // "serial_by-id_x" below /dev, the cut after "serial" leads to /dev/serial with "by-id_x", and
    // the next to /dev/serial/by-id with "x", whose link stat() follows to the device.
    struct stat node {};
    if (isComponent(rest) && ::stat((folder + "/" + std::string(rest)).c_str(), &node) == 0 &&
        S_ISCHR(node.st_mode) && node.st_rdev == device) {
        return true;
    }
    if (depth == 0) return false;
    for (auto cut = rest.find('_'); cut != std::string_view::npos; cut = rest.find('_', cut + 1)) {
        const std::string_view part = rest.substr(0, cut);
        // A name that starts with '_' or has a dot part such as ".." must not lead back to the
        // same folder or out of it.
        if (!isComponent(part)) continue;
        const std::string sub = folder + "/" + std::string(part);
        // Not through a link: a link to a folder could lead anywhere, or round in a circle.
        struct stat subNode {};
        if (::lstat(sub.c_str(), &subNode) == 0 && S_ISDIR(subNode.st_mode) &&
            namesDevice(sub, rest.substr(cut + 1), device, depth - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

DeviceLockNames deviceLockNames(const std::string& directory, const std::string& resolvedDevicePath,
                                dev_t device, const std::string& devRoot) {
    DeviceLockNames names{uucpLockName(resolvedDevicePath), {}};
    constexpr std::string_view kUucpPrefix = "LCK..";
    // A directory that cannot be opened leaves `others` empty; the own name is still returned.
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            // The own name is kept out of `others` because acquire() treats it differently: a
            // stale file there is replaced, not just passed over.
            if (name == names.own) continue;
            const bool uucp =
                name.substr(0, kUucpPrefix.size()) == kUucpPrefix &&
                namesDevice(devRoot, name.substr(kUucpPrefix.size()), device, kDeepestLockPath);
            if (uucp || svr4NameOf(name, major(device), minor(device))) {
                names.others.emplace_back(name);
            }
        }
        ::closedir(dir);
    }
    // A steady order: the same refusal names the same file every time.
    std::sort(names.others.begin(), names.others.end());
    return names;
}

// "/dev/pts/3" becomes "LCK..pts_3". A path outside /dev, or "/dev/" alone, gives an empty string,
// which callers take as having no lock file of our own.
std::string uucpLockName(const std::string& resolvedDevicePath) {
    if (resolvedDevicePath.size() <= kDevPrefix.size() ||
        resolvedDevicePath.compare(0, kDevPrefix.size(), kDevPrefix) != 0) {
        return {};
    }
    std::string name = "LCK.." + resolvedDevicePath.substr(kDevPrefix.size());
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

std::optional<pid_t> lockFilePid(std::string_view contents) {
    std::size_t first = 0;
    while (first < contents.size() && isBlank(contents[first])) ++first;
    std::size_t last = contents.size();
    while (last > first && isBlank(contents[last - 1])) --last;
    if (first == last) return std::nullopt;
    const char* begin = contents.data() + first;
    const char* end = contents.data() + last;
    if (*begin < '0' || *begin > '9') return std::nullopt;  // no sign, no blank inside
    long long value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    // "12 34" is refused because the parse stops at the blank. The range check keeps the cast from
    // changing the number and keeps zero away from kill().
    if (ec != std::errc() || stop != end || value <= 0 || value > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(value);
}

std::string lockFileContents(pid_t pid) {
    // Pid 1234 becomes six blanks, "1234" and a newline: eleven characters, twelve with the
    // terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// Emptying the source's file name passes on the duty to delete the file: the source's destructor
// then finds nothing to remove.
UucpLock::UucpLock(UucpLock&& other) noexcept
    : file_(std::exchange(other.file_, {})),
      self_(other.self_),
      replacedStale_(std::exchange(other.replacedStale_, std::nullopt)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released first; once file_ is overwritten nothing would remember
        // its file.
        remove();
        file_ = std::exchange(other.file_, {});
        self_ = other.self_;
        replacedStale_ = std::exchange(other.replacedStale_, std::nullopt);
    }
    return *this;
}

UucpLock::~UucpLock() {
    remove();
}

Result<UucpLock> UucpLock::acquire(const std::string& directory, const DeviceLockNames& names,
                                   const std::string& shownPath, pid_t self) {
    for (const std::string& other : names.others) {
        if (auto refused = refusalBy(inFolder(directory, other), shownPath, self)) return *refused;
    }
    if (names.own.empty()) return UucpLock{};
    const std::string file = directory + "/" + names.own;
    std::optional<pid_t> replacedStale;
    // Another program may take the lock between our look and our link: look again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const LockFileState state = inspect(file);
        if (state.kind == LockFileState::Kind::Unusable) return unusable(shownPath, file, state);
        if (state.kind == LockFileState::Kind::NamesProcess) {
            if (state.pid != self && isAlive(state.pid)) {
                return heldBy(shownPath, holderText(state.pid, file));
            }
            // Stale or our own leftover. One we may not remove we cannot replace either.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                return staleButKept(shownPath, file, state.pid, errno);
            }
            if (state.pid != self) replacedStale = state.pid;
        }
        switch (writeLockFile(directory, file, self)) {
            case Written::Yes:
                return UucpLock(file, self, replacedStale);
            case Written::Impossible:
                return UucpLock{};
            case Written::AlreadyThere:
                break;
        }
    }
    return heldBy(shownPath, "another program: its lock file " + file + " keeps changing");
}

Result<UucpLock> UucpLock::acquire(const std::string& directory,
                                   const std::string& resolvedDevicePath,
                                   const std::string& shownPath, pid_t self) {
    // With no other names given, only the lock file under our own name is looked at.
    return acquire(directory, DeviceLockNames{uucpLockName(resolvedDevicePath), {}}, shownPath,
                   self);
}

std::optional<std::string> UucpLock::liveHolder(const std::string& directory,
                                                const DeviceLockNames& names, pid_t self) {
    // A pure query: it neither creates nor removes a file, and the first live holder found is the
    // answer, our own name's file before the others.
    if (!names.own.empty()) {
        if (auto holder = liveHolderIn(inFolder(directory, names.own), self)) return holder;
    }
    for (const std::string& other : names.others) {
        if (auto holder = liveHolderIn(inFolder(directory, other), self)) return holder;
    }
    return std::nullopt;
}

std::optional<std::string> UucpLock::liveHolder(const std::string& directory,
                                                const std::string& resolvedDevicePath, pid_t self) {
    return liveHolder(directory, DeviceLockNames{uucpLockName(resolvedDevicePath), {}}, self);
}

void UucpLock::remove() {
    if (file_.empty()) return;
    // Read again before deleting: if another program has since put its own lock there, the pid
    // differs and the file is left alone.
    const LockFileState state = inspect(file_);
    if (state.kind == LockFileState::Kind::NamesProcess && state.pid == self_) {
        ::unlink(file_.c_str());
    }
    // Cleared whether or not the file was deleted, so a further call does nothing.
    file_.clear();
}

}  // namespace platform
