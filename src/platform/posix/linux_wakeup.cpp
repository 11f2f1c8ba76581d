/*
 * Owns an eventfd whose counter serves as a sticky flag: a signal adds one and makes it readable,
 * a drain reads it back to zero. A descriptor of -1 marks a moved-from object, which has nothing
 * to close.
 */
#include "platform/posix/linux_wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {

Result<Wakeup> Wakeup::create() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return Error::fromErrno(errno, "eventfd");
    return Wakeup(fd);
}

Wakeup::Wakeup(Wakeup&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Wakeup& Wakeup::operator=(Wakeup&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Wakeup::~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
}

void Wakeup::signal() {
    const std::uint64_t one = 1;
    // Only EAGAIN can fail here, when the counter is at its maximum: it is readable then.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Wakeup::drain() {
    std::uint64_t count = 0;
    // With no signal pending the non-blocking read fails with EAGAIN, which ends the loop.
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
