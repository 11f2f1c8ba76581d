#include "platform/posix/posix_serial_device.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/posix/line_errno.h"
#include "platform/posix/linux_termios2.h"
#include "platform/posix/termination_wakeup.h"

namespace platform {

namespace {

Error releasedError() {
    return Error::released("the serial device");
}

bool meansHungUp(int code) {
    return kindOfLineErrno(code) == ErrorKind::HungUp;
}

// The longest wait completeWrite() takes on, the largest int of milliseconds: about 24.8 days.
constexpr std::chrono::milliseconds kLongestBound{0x7FFFFFFF};

int pollMillis(std::chrono::steady_clock::duration remaining) {
    using namespace std::chrono;
    // Rounded up: 0.4 ms left becomes 1. Rounded down it would be 0, and completeWrite() would
    // spin through its last fraction of a millisecond.
    auto ms = ceil<milliseconds>(remaining).count();
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

PosixSerialDevice::PosixSerialDevice(HeldLine line, std::string path, Wakeup eventWakeup,
                                     Wakeup releaseWakeup)
    : path_(std::move(path)),
      line_(std::move(line)),
      eventWakeup_(std::move(eventWakeup)),
      releaseWakeup_(std::move(releaseWakeup)) {}

PosixSerialDevice::~PosixSerialDevice() {
    release();
}

Error PosixSerialDevice::errorOf(int code, const char* what) {
    return noted(lineError(code, what));
}

Error PosixSerialDevice::noted(Error error) {
    // The termios calls answer errno as any call does; the line decides what it means.
    if (error.osCode != 0 && error.kind == ErrorKind::OsFailure)
        error.kind = kindOfLineErrno(error.osCode);
    if (error.kind == ErrorKind::HungUp) markHungUp();
    error.message = path_ + ": " + error.message;
    return error;
}

void PosixSerialDevice::markHungUp() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
}

void PosixSerialDevice::wakeWaiter() {
    {
        // The generation rises before the signal goes out. The other way round, a waiter could
        // drain the signal, find the old number, take the wake-up for stale and sleep through the
        // change.
        std::lock_guard lock(mutex_);
        ++wakeGeneration_;
    }
    eventWakeup_->signal();
}

Status PosixSerialDevice::setTimeouts(const CommTimeouts& timeouts) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    // The fd is non-blocking and writes wait in completeWrite(): that is the one form here.
    return onlyTheTimeoutsEveryDeviceTakes(timeouts);
}

Status PosixSerialDevice::setQueueSizes(std::uint32_t, std::uint32_t) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    return Status::success();  // the tty layer sizes its own buffers
}

Result<LineSettings> PosixSerialDevice::lineSettings() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    std::lock_guard lock(settingsMutex_);
    auto settings = linux_termios2::readLineSettings(line_.fd());
    if (!settings) return noted(settings.error());
    return settings;
}

Status PosixSerialDevice::setLineSettings(const LineSettings& settings) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    if (auto valid = validateLineSettings(settings); !valid) return valid;

    std::lock_guard lock(settingsMutex_);
    if (auto written = linux_termios2::writeLineSettings(line_.fd(), settings); !written) {
        return noted(written.error());
    }
    auto applied = linux_termios2::readLineSettings(line_.fd());
    if (!applied) return noted(applied.error());
    if (applied.value() != settings) {
        return Error::of(ErrorKind::NotSupported, path_ + ": the device kept " +
                                                      describe(applied.value()) + " instead of " +
                                                      describe(settings));
    }
    return Status::success();
}

Status PosixSerialDevice::setEventMask(std::uint32_t mask) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    {
        std::lock_guard lock(mutex_);
        eventMask_ = mask;
    }
    wakeWaiter();
    return Status::success();
}

Result<std::uint32_t> PosixSerialDevice::waitEvent() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    for (;;) {
        std::uint32_t mask = 0;
        std::uint64_t generation = 0;
        {
            if (gate_.released()) return releasedError();
            std::lock_guard lock(mutex_);
            mask = eventMask_;
            generation = wakeGeneration_;
        }
        // A mask change or purge from here on bumps the generation before it signals, and
        // the signal stays pending until drained below, so none is lost before poll().
        pollfd fds[2] = {{eventWakeup_->fd(), POLLIN, 0}, {line_.fd(), POLLIN, 0}};
        const nfds_t count = (mask & kEventRxChar) != 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return errorOf(errno, "waiting for input");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            switch (takeWakeup(generation)) {
                case Woken::Released:
                    return releasedError();
                case Woken::Changed:
                    return 0u;
                case Woken::Stale:
                    break;
            }
        }
        if (count == 2 && fds[1].revents != 0) return inputEvent(fds[1].revents);
    }
}

PosixSerialDevice::Woken PosixSerialDevice::takeWakeup(std::uint64_t generation) {
    eventWakeup_->drain();
    if (gate_.released()) return Woken::Released;
    std::lock_guard lock(mutex_);
    if (wakeGeneration_ != generation) return Woken::Changed;
    // A signal left over from before this wait began: nothing to report.
    return Woken::Stale;
}

Result<std::uint32_t> PosixSerialDevice::inputEvent(short revents) {
    // POLLNVAL means the descriptor is not open, so there is no input to announce.
    if ((revents & POLLNVAL) != 0) return errorOf(EBADF, "waiting for input");
    // A hung-up device stays "ready"; the reader learns why from read().
    if ((revents & (POLLHUP | POLLERR)) != 0) markHungUp();
    return kEventRxChar;
}

Result<std::uint32_t> PosixSerialDevice::clearErrors() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    // Framing and parity errors are not latched by the tty layer, so there is nothing to
    // clear; what is left is the count and noticing a device that went away.
    int queued = 0;
    bool hungUp = false;
    if (::ioctl(line_.fd(), TIOCINQ, &queued) != 0) {
        if (!meansHungUp(errno)) return errorOf(errno, "counting queued input");
        hungUp = true;
        queued = 0;
    }
    pollfd pfd{line_.fd(), 0, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) hungUp = true;
    {
        std::lock_guard lock(mutex_);
        if (hungUp) hungUp_ = true;
        hungUp = hungUp_;
    }
    std::uint32_t count = queued > 0 ? static_cast<std::uint32_t>(queued) : 0;
    if (hungUp && count == 0) count = 1;
    return count;
}

Result<std::uint32_t> PosixSerialDevice::queuedOutput() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    // The tty layer's and the driver's own buffer (a pseudo-terminal counts none: what it
    // took is already in the far end's input).
    int queued = 0;
    if (::ioctl(line_.fd(), TIOCOUTQ, &queued) != 0)
        return errorOf(errno, "counting queued output");
    return queued > 0 ? static_cast<std::uint32_t>(queued) : 0u;
}

Status PosixSerialDevice::purge(std::uint32_t flags) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    const bool rx = (flags & kPurgeRxClear) != 0;
    const bool tx = (flags & kPurgeTxClear) != 0;
    int flushError = 0;
    if (rx || tx) {
        if (::tcflush(line_.fd(), rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0)
            flushError = errno;
    }
    if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0) {
        std::lock_guard lock(writeMutex_);
        pendingByte_.reset();
    }
    wakeWaiter();
    if (flushError != 0) return errorOf(flushError, "discarding the queues");
    return Status::success();
}

Status PosixSerialDevice::raiseDtr() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    int bits = TIOCM_DTR;
    if (::ioctl(line_.fd(), TIOCMBIS, &bits) == 0) return Status::success();
    if (errno == ENOTTY || errno == EINVAL) {
        return Error{ErrorKind::NotSupported, errno, path_ + ": the device has no DTR line"};
    }
    return errorOf(errno, "raising DTR");
}

Result<std::size_t> PosixSerialDevice::read(std::uint8_t* buffer, std::size_t size) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    if (size == 0) return std::size_t{0};
    for (;;) {
        const ssize_t n = ::read(line_.fd(), buffer, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            markHungUp();
            return Error{ErrorKind::HungUp, 0, path_ + ": the device hung up"};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return std::size_t{0};
        return errorOf(errno, "reading");
    }
}

Result<WriteOutcome> PosixSerialDevice::writeByte(std::uint8_t value) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    std::lock_guard lock(writeMutex_);
    if (pendingByte_) {
        return Error::of(ErrorKind::BadArgument, "a write is still pending: complete it first");
    }
    for (;;) {
        const ssize_t n = ::write(line_.fd(), &value, 1);
        if (n == 1) return WriteOutcome::Done;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN) {
            pendingByte_ = value;
            ++pendingSerial_;
            return WriteOutcome::Pending;
        }
        return errorOf(errno, "writing");
    }
}

Status PosixSerialDevice::completeWrite(std::chrono::milliseconds bound) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    // Clamped so that "wait as long as it takes" (milliseconds::max()) cannot overflow.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::clamp(bound, std::chrono::milliseconds::zero(), kLongestBound);
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(writeMutex_);
        if (!pendingByte_) return Status::success();
        serial = pendingSerial_;
    }
    for (;;) {
        if (auto ended = retryPendingWrite(serial)) return *ended;
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) {
            dropPendingWrite(serial);
            return Error::of(ErrorKind::TimedOut, path_ + ": the device took no byte in time");
        }
        // Without a termination wake-up (no object catches the requests) its entry is -1,
        // which poll() passes over.
        pollfd fds[3] = {{releaseWakeup_->fd(), POLLIN, 0},
                         {terminationWakeupFd(), POLLIN, 0},
                         {line_.fd(), POLLOUT, 0}};
        if (::poll(fds, 3, pollMillis(remaining)) < 0 && errno != EINTR) {
            return errorOf(errno, "waiting to write");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            dropPendingWrite(serial);
            return releasedError();
        }
        if ((fds[1].revents & POLLIN) != 0) {
            dropPendingWrite(serial);
            return Error::of(ErrorKind::Interrupted,
                             path_ + ": the write was given up: the program is ending");
        }
    }
}

// Gives nullopt while the byte still has to wait, otherwise the status that ends completeWrite().
// The lock covers the write itself, so a purge drops the byte before or after an attempt but not
// during it.
std::optional<Status> PosixSerialDevice::retryPendingWrite(std::uint64_t serial) {
    std::lock_guard lock(writeMutex_);
    // Gone: a purge discarded it (and maybe another write began since).
    if (!pendingByte_ || pendingSerial_ != serial) return Status::success();
    const ssize_t n = ::write(line_.fd(), &*pendingByte_, 1);
    if (n == 1) {
        pendingByte_.reset();
        return Status::success();
    }
    // A real failure drops the byte too; otherwise writeByte() would keep refusing new ones.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        const int code = errno;
        pendingByte_.reset();
        return errorOf(code, "writing");
    }
    return std::nullopt;
}

void PosixSerialDevice::dropPendingWrite(std::uint64_t serial) {
    std::lock_guard lock(writeMutex_);
    // If write 3 timed out after a purge had dropped it and write 4 had begun, the numbers differ
    // and the new byte stays.
    if (pendingByte_ && pendingSerial_ == serial) pendingByte_.reset();
}

void PosixSerialDevice::release() {
    const bool closes = gate_.release([this] {
        eventWakeup_->signal();
        releaseWakeup_->signal();
    });
    if (!closes) return;
    // No call is inside and none can enter: nothing else touches these any more.
    line_.letGo();
    eventWakeup_.reset();
    releaseWakeup_.reset();
}

}  // namespace platform
