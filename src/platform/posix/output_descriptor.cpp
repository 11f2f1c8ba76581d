#include "platform/posix/output_descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform::posix {
namespace {

// While one lives, the calling thread holds SIGPIPE back, and one that a write raised is taken
// away before it is let through again, so the write fails with EPIPE alone.
class PipeSignalHeldBack {
  public:
    PipeSignalHeldBack() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalHeldBack() {
        sigset_t pending;
        if (!alreadyPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalHeldBack(const PipeSignalHeldBack&) = delete;
    PipeSignalHeldBack& operator=(const PipeSignalHeldBack&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool alreadyPending_ = false;
};

}  // namespace

Error givenUpError(const std::string& name) {
    return Error::of(ErrorKind::Interrupted,
                     name + ": writing was given up; the file holds what was written before");
}

std::optional<Error> refusalForOpenPort(const struct stat& opened, const std::string& name,
                                        const std::string& openPort) {
    struct stat port {};
    if (openPort.empty() || !S_ISCHR(opened.st_mode) || ::stat(openPort.c_str(), &port) != 0 ||
        !S_ISCHR(port.st_mode) || port.st_rdev != opened.st_rdev)
        return std::nullopt;
    return Error::of(ErrorKind::BadArgument,
                     name + ": the device of the open port (" + openPort +
                         "); what is written there would go onto the line, so nothing is");
}

OutputDescriptor::OutputDescriptor(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    // Without a wake-up pipe a non-blocking write still works; only giveUp() then waits for
    // the poll's next turn (see waitWritable).
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

OutputDescriptor::~OutputDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

void OutputDescriptor::giveUp() {
    if (givenUp_.exchange(true)) return;
    if (wake_[1] >= 0) {
        const char byte = 1;
        while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

Status OutputDescriptor::waitWritable() {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    const nfds_t count = wake_[0] >= 0 ? 2 : 1;
    while (true) {
        if (givenUp_) return givenUpError(name_);
        const int ready = ::poll(fds, count, wake_[0] >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) return Error::fromErrno(errno, name_);
        if (givenUp_) return givenUpError(name_);
        // An error or hang-up on the descriptor is for the write to report, with its errno.
        if (ready > 0 && fds[0].revents != 0) return Status::success();
    }
}

Status OutputDescriptor::writeAll(const char* data, std::size_t n) {
    if (fd_ < 0) return Error::fromErrno(EBADF, name_);
    PipeSignalHeldBack heldBack;
    while (n > 0) {
        if (givenUp_) return givenUpError(name_);
        const ssize_t done = ::write(fd_, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (auto ready = waitWritable(); !ready) return ready;
                continue;
            }
            return Error::fromErrno(errno, name_);
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
    return Status::success();
}

Status OutputDescriptor::close() {
    if (fd_ < 0) return Status::success();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return Error::fromErrno(errno, name_);
    return Status::success();
}

}  // namespace platform::posix
