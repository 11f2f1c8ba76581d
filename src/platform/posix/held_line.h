// What one open of a POSIX port took hold of, and the one way to give it all back.
//
// Every way out of an open that failed half-way, and the release of an opened device, go
// through letGo(), so the line is always left as it was found: its settings put back, its
// exclusive mode cleared only if this open set it, the descriptor (and with it the flock)
// closed, and this program's lock file removed. Each is undone once.
#pragma once

#include <optional>

#include "platform/posix/linux_termios2.h"
#include "platform/posix/uucp_lock.h"

namespace platform {

// Not thread-safe: one owner (the opener, then the device, whose release() calls letGo()
// once no other call is inside).
class HeldLine {
  public:
    explicit HeldLine(int fd) : fd_(fd) {}
    HeldLine(HeldLine&& other) noexcept;
    HeldLine& operator=(HeldLine&&) = delete;
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;
    ~HeldLine() { letGo(); }

    // -1 once let go.
    int fd() const { return fd_; }

    // What this open did, to be undone by letGo().
    void keepLock(UucpLock lock) { lock_ = std::move(lock); }
    void markExclusive() { exclusive_ = true; }
    void keepSettings(const linux_termios2::SavedLine& saved) { saved_ = saved; }

    // Restores the saved settings, clears the exclusive mode this open set, unlocks and closes
    // the descriptor, removes the lock file, in that order (the port stays ours until it is
    // as found). Failures are ignored: an unplugged device takes no settings, and there is
    // nothing left to do about it. Calling it again does nothing.
    void letGo();

  private:
    int fd_;
    bool exclusive_ = false;
    std::optional<linux_termios2::SavedLine> saved_;
    UucpLock lock_;
};

}  // namespace platform
