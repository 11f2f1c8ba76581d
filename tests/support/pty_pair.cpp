// Opens the pty with posix_openpt rather than openpty(): <pty.h> brings <termios.h>, which
// cannot live in one file with <asm/termbits.h>, and only the latter reads exact baud rates.
#include "pty_pair.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

[[noreturn]] void fail(const char* what) {
    // Reads errno when it builds the message, so a caller that cleans up first has to put the
    // failed call's errno back before calling it.
    throw std::runtime_error(std::string("pty fixture: ") + what + ": " + std::strerror(errno));
}

// Rounds up, so 0.4 ms left gives 1 rather than 0: the callers take 0 as the end of their time. A
// deadline already past also gives 0, never a negative number, which poll would take as no limit.
int remainingMillis(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    char name[128] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // The destructor does not run for an object whose constructor throws, so the master is
        // closed here. Its errno is saved first because close may overwrite it.
        const int code = errno;
        ::close(master_);
        errno = code;
        fail("preparing the slave");
    }
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        const int code = errno;
        ::close(master_);
        errno = code;
        fail("opening the slave");
    }
}

PtyPair::~PtyPair() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

// The master is non-blocking, so a write may take part of the bytes or none; `done` carries the
// progress from one write to the next. The deadline is fixed once, so partial progress does not
// extend the bound. After a false, the bytes already taken stay in the line.
bool PtyPair::writeFromPeer(const std::vector<std::uint8_t>& bytes,
                            std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Reached when the line is full or the write was interrupted. The result of poll is not
        // needed: the loop tries the write again and the deadline ends it. A bound of 0 still gets
        // one attempt.
        pollfd pfd{master_, POLLOUT, 0};
        const int wait = remainingMillis(deadline);
        if (wait == 0) return false;
        ::poll(&pfd, 1, wait);
    }
    return true;
}

std::vector<std::uint8_t> PtyPair::readAtPeer(std::size_t count, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<std::uint8_t> got(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(master_, got.data() + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // errno means something only after a negative result, so 0 is tested first. Linux answers
        // with EIO once no slave descriptor is open; that ends the wait early and returns what had
        // arrived.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        pollfd pfd{master_, POLLIN, 0};
        const int wait = remainingMillis(deadline);
        if (wait == 0) break;
        ::poll(&pfd, 1, wait);
    }
    got.resize(done);
    return got;
}

// The -1 keeps the destructor from closing the same number again, which may by then belong to
// another descriptor.
void PtyPair::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

PeerTermios PtyPair::peerTermios() const {
    termios2 t{};
    if (::ioctl(master_, TCGETS2, &t) != 0) fail("TCGETS2");
    PeerTermios p;
    p.iflag = t.c_iflag;
    p.oflag = t.c_oflag;
    p.cflag = t.c_cflag;
    p.lflag = t.c_lflag;
    p.ispeed = t.c_ispeed;
    p.ospeed = t.c_ospeed;
    p.vmin = t.c_cc[VMIN];
    p.vtime = t.c_cc[VTIME];
    // The character size is a two-bit field, not a set of flags: CS5 is 0, so it can be told only
    // by comparing the masked value. What remains for the default is CS8.
    switch (t.c_cflag & CSIZE) {
        case CS5:
            p.byteSize = 5;
            break;
        case CS6:
            p.byteSize = 6;
            break;
        case CS7:
            p.byteSize = 7;
            break;
        default:
            p.byteSize = 8;
            break;
    }
    p.parityEnabled = (t.c_cflag & PARENB) != 0;
    p.parityOdd = (t.c_cflag & PARODD) != 0;
    p.stickParity = (t.c_cflag & CMSPAR) != 0;
    p.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    return p;
}

void PtyPair::closeOwnSlave() {
    if (slave_ >= 0) ::close(std::exchange(slave_, -1));
}

// Acts through the fixture's own slave descriptor, so it has to come before closeOwnSlave();
// afterwards the ioctl gets -1 and this throws. The same holds for resumeOutput().
void PtyPair::stopOutput() {
    if (::ioctl(slave_, TCXONC, TCOOFF) != 0) throw std::runtime_error("TCXONC TCOOFF failed");
}

void PtyPair::resumeOutput() {
    if (::ioctl(slave_, TCXONC, TCOON) != 0) throw std::runtime_error("TCXONC TCOON failed");
}

}  // namespace testsupport
