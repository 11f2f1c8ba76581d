// UUCP lock files: how serial programs on Linux tell each other that a port is taken.
//
// Why this exists: flock() keeps out only the programs that ask for it, and TIOCEXCL keeps out
// nobody who runs as root. Many serial programs instead look in /run/lock for a file named
// "LCK.." plus the device's path below /dev (with '/' turned into '_') that holds the pid of
// the program using the port, as ten ASCII characters and a newline. Honouring theirs and
// writing ours is what lets this tool and those programs, root ones included, take turns.
//
// The rules, in the order they are applied:
// - a lock file naming a live process other than this one refuses the port;
// - one naming a process that is gone is stale and removed;
// - one naming this process is a leftover (this process's own opens of a port are already
//   kept apart by flock) and replaced;
// - one that cannot be read or names no process refuses the port and is left alone: some
//   program wrote it, and only the operator can tell whether it is still in use;
// - a lock folder that is missing or takes no file (permissions, a read-only system) writes no
//   lock and is no failure: flock and TIOCEXCL still guard the port.
// Ours is written whole into a temporary file and then linked into place, so no reader ever
// sees it half-written, and linking fails instead of overwriting a lock another program wrote
// meanwhile.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The lock file's name for a device: "/dev/ttyUSB0" gives "LCK..ttyUSB0", "/dev/pts/3"
// "LCK..pts_3". The path must be resolved (no symbolic links). A path that is not below /dev
// gives "": no other program would look for a lock of it.
std::string uucpLockName(const std::string& resolvedDevicePath);

// The pid a lock file's contents name: decimal ASCII, with blanks or a newline around it.
// Anything else (empty, other characters, 0, negative, beyond the range of a pid) is nullopt.
std::optional<pid_t> lockFilePid(std::string_view contents);

// What a lock file of process `pid` holds: the pid right-aligned in ten characters and a
// newline.
std::string lockFileContents(pid_t pid);

// A port's lock file, held by this process. Not thread-safe: one owner.
class UucpLock {
  public:
    UucpLock() = default;  // holds no file
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    ~UucpLock();

    // Takes the lock of the device at `resolvedDevicePath` in `directory` for process `self`,
    // by the rules above. Fails (OsFailure, EBUSY) when a live process holds it or the lock
    // file cannot be read or names no process; the message starts with `shownPath` (the path
    // the operator's name stands for) and names the holder's pid and program, or the file.
    // Succeeds holding no file where the rules write none.
    static Result<UucpLock> acquire(const std::string& directory,
                                    const std::string& resolvedDevicePath,
                                    const std::string& shownPath, pid_t self);

    // The holder that the lock file of the device names, when it is a live process other
    // than `self`: "process 1234 (minicom), which holds /run/lock/LCK..ttyUSB0". For a port
    // that some other guard (flock, exclusive mode) found taken.
    static std::optional<std::string> liveHolder(const std::string& directory,
                                                 const std::string& resolvedDevicePath, pid_t self);

    // The lock file held, "" when none.
    const std::string& file() const { return file_; }

    // Removes the lock file if it still names this process (another program may have taken
    // it over meanwhile). Calling it again does nothing.
    void remove();

  private:
    UucpLock(std::string file, pid_t self) : file_(std::move(file)), self_(self) {}

    std::string file_;
    pid_t self_ = 0;
};

}  // namespace platform
