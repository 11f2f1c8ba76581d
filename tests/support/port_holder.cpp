#include "port_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// The UUCP form of `pid` ("%10d\n") without the C library's formatting, which a child of a
// process with threads must not call.
void formatPid(pid_t pid, char (&text)[11]) {
    for (int i = 9; i >= 0; --i) {
        text[i] = pid > 0 || i == 9 ? static_cast<char>('0' + pid % 10) : ' ';
        pid /= 10;
    }
    text[10] = '\n';
}

// The child's steps: system calls only. Exit codes say which step failed.
[[noreturn]] void holdPort(const char* device, const PortHolder::Takes& takes, const char* lock,
                           int ready) {
    // Nothing of the test's but what it asked for: a pseudo-terminal's master among them makes
    // this process the line's far end instead of a program using the port.
    unsigned from = 3;
    const int keep[] = {std::min(ready, takes.alsoKeeps), std::max(ready, takes.alsoKeeps)};
    for (const int kept : keep) {
        if (kept < static_cast<int>(from)) continue;
        if (static_cast<unsigned>(kept) > from)
            ::close_range(from, static_cast<unsigned>(kept) - 1, 0);
        from = static_cast<unsigned>(kept) + 1;
    }
    ::close_range(from, ~0U, 0);
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) ::_exit(10);
    if (takes.exclusive && ::ioctl(fd, TIOCEXCL) != 0) ::_exit(11);
    if (takes.flock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(12);
    if (lock != nullptr) {
        char text[11];
        formatPid(::getpid(), text);
        const int file = ::open(lock, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (file < 0 || ::write(file, text, sizeof text) != sizeof text) ::_exit(13);
        ::close(file);
    }
    const char byte = 'r';
    if (::write(ready, &byte, 1) != 1) ::_exit(14);
    for (;;) ::pause();
}

}  // namespace

PortHolder::PortHolder(const std::string& device, const Takes& takes) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const char* lock = takes.lockFile.empty() ? nullptr : takes.lockFile.c_str();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(pipe[0]);
        holdPort(device.c_str(), takes, lock, pipe[1]);
    }
    ::close(pipe[1]);
    char byte = 0;
    const bool taken = ::read(pipe[0], &byte, 1) == 1;
    ::close(pipe[0]);
    if (!taken) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        throw std::runtime_error("the holder could not take " + device + " (step " +
                                 std::to_string(WEXITSTATUS(status)) + ")");
    }
}

std::string PortHolder::asHolder() const {
    std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    std::getline(comm, name);
    return "process " + std::to_string(pid_) + " (" + name + ")";
}

void PortHolder::kill() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace testsupport
