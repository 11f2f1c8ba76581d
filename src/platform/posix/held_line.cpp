/*
 * Passes the hold on a line from one owner to the next and gives it back in one place.
 */
#include "platform/posix/held_line.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace platform {

// The source keeps -1, so its destructor's letGo() returns at once and undoes nothing.
HeldLine::HeldLine(HeldLine&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      exclusive_(std::exchange(other.exclusive_, false)),
      saved_(std::exchange(other.saved_, std::nullopt)),
      lock_(std::move(other.lock_)) {}

void HeldLine::letGo() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (saved_) (void)linux_termios2::restoreLine(fd, *saved_);
    if (exclusive_) ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    lock_.remove();
    saved_.reset();
    exclusive_ = false;
}

}  // namespace platform
