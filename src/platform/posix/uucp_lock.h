// UUCP lock files: how serial programs on Linux tell each other that a port is taken.
//
// Why this exists: flock() keeps out only the programs that ask for it, and TIOCEXCL keeps out
// nobody who runs as root. Many serial programs instead look in /run/lock for a file named
// "LCK.." plus the device's path below /dev (with '/' turned into '_') that holds the pid of
// the program using the port, as ten ASCII characters and a newline. Honouring theirs and
// writing ours is what lets this tool and those programs, root ones included, take turns.
//
// Other programs may have locked the same device under another name: the name their operator
// typed (a symbolic link such as /dev/mydev or /dev/serial/by-id/..., LCK..serial_by-id_...) or
// the SVR4 form LK.<ddd>.<major>.<minor> that some tools write beside LCK.. (ddd: the major
// number of the file system holding the node). Those are honoured alike, whichever name this
// program was given; ours is written only under the resolved device's LCK.. name, and another
// name's file is never removed or replaced.
//
// The rules, in the order they are applied:
// - a lock file naming a live process other than this one refuses the port, under any name;
// - one naming a process that is gone is stale: ours is removed, another name's is passed by;
//   ours that this user may not remove (another user's, in a sticky lock folder) refuses the
//   port, naming its owner: a port taken without our lock is one that other programs cannot
//   see taken, and a root one among them would remove the stale file and open the line too;
// - one naming this process is a leftover (this process's own opens of a port are already
//   kept apart by flock) and replaced;
// - one that cannot be read or names no process refuses the port and is left alone, under any
//   name: some program wrote it, and only the operator can tell whether it is still in use;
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
#include <vector>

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

// Every lock name of one device.
struct DeviceLockNames {
    // Ours is written under it: uucpLockName() of the resolved path ("" where none).
    std::string own;
    // Honoured, never written or removed.
    std::vector<std::string> others;
};

// The lock names of the device at `resolvedDevicePath` (device number `device`): its own, and
// the lock files in `directory` that stand for it under another name: an LCK..<name> whose name
// is a path below `devRoot` ('_' for '/', wherever such folders exist) that is the device, links
// followed; an LK.<...>.<major>.<minor> with its major and minor number (decimal, with or
// without the SVR4 form's leading file-system number; padding ignored). Looks things up, opens
// nothing.
DeviceLockNames deviceLockNames(const std::string& directory, const std::string& resolvedDevicePath,
                                dev_t device, const std::string& devRoot = "/dev");

// A port's lock file, held by this process. Not thread-safe: one owner.
class UucpLock {
  public:
    UucpLock() = default;  // holds no file
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    ~UucpLock();

    // Takes the lock of a device in `directory` for process `self`, by the rules above, under
    // `names.own`. Fails (OsFailure, EBUSY) when a live process holds it under any of its
    // names, a lock file of it cannot be read or names no process, or a stale one cannot be
    // removed; the message starts with `shownPath` (the path the operator's name stands for)
    // and names the holder's pid and program, or the file (and then its owner and what to do).
    // Succeeds holding no file where the rules write none.
    static Result<UucpLock> acquire(const std::string& directory, const DeviceLockNames& names,
                                    const std::string& shownPath, pid_t self);
    // The same for a device known by its resolved path alone (no other names).
    static Result<UucpLock> acquire(const std::string& directory,
                                    const std::string& resolvedDevicePath,
                                    const std::string& shownPath, pid_t self);

    // The holder that a lock file of the device names, under any of its names, when it is a
    // live process other than `self`: "process 1234 (minicom), which holds
    // /run/lock/LCK..ttyUSB0". For a port that is not to be opened, or that some other guard
    // (flock, exclusive mode) found taken.
    static std::optional<std::string> liveHolder(const std::string& directory,
                                                 const DeviceLockNames& names, pid_t self);
    static std::optional<std::string> liveHolder(const std::string& directory,
                                                 const std::string& resolvedDevicePath, pid_t self);

    // The lock file held, "" when none.
    const std::string& file() const { return file_; }
    // The pid that a stale lock file of another program named, when acquire() removed it to
    // write ours: the program ended without removing it (killed, crashed).
    std::optional<pid_t> replacedStale() const { return replacedStale_; }

    // Removes the lock file if it still names this process (another program may have taken
    // it over meanwhile). Calling it again does nothing.
    void remove();

  private:
    UucpLock(std::string file, pid_t self, std::optional<pid_t> replacedStale)
        : file_(std::move(file)), self_(self), replacedStale_(replacedStale) {}

    std::string file_;
    pid_t self_ = 0;
    std::optional<pid_t> replacedStale_;
};

}  // namespace platform
