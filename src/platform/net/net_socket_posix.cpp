// The sockets on POSIX: a non-blocking connect polled to its deadline, poll() for every wait,
// an eventfd for each wake.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/name_lookup.h"
#include "platform/net/net_socket.h"
#include "platform/posix/termination_wakeup.h"

namespace platform::net {

namespace {

// The system's words, as a reason reads them: "connection refused".
std::string systemWords(int code) {
    std::string words = std::strerror(code);
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

// What a connected socket's failure means for the line: the server or the path to it is gone.
bool endsTheConnection(int code) {
    switch (code) {
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ETIMEDOUT:  // keep-alive or unacknowledged data given up
        case ENOTCONN:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return true;
        default:
            return false;
    }
}

Error connectionError(int code, const char* what) {
    const ErrorKind kind = endsTheConnection(code) ? ErrorKind::HungUp : kindOfErrno(code);
    return {kind, code, std::string(what) + ": " + systemWords(code)};
}

int pollMillis(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// A name looked up within the bound, or why not.
Result<NameLookup> resolve(const NetPortAddress& address,
                           std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::duration bound) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    numeric.ai_flags &= ~AI_ADDRCONFIG;
    NameLookup lookup =
        lookUpName(address.host, std::to_string(address.port), hints, numeric, deadline);
    if (lookup.timedOut()) {
        return Error{ErrorKind::TimedOut, ETIMEDOUT,
                     "the name was not looked up in " + boundText(bound) + " (timed out)"};
    }
    const int code = lookup.code();
    if (code == EAI_NONAME || code == EAI_NODATA || code == EAI_FAIL) {
        return Error{ErrorKind::OsFailure, code,
                     std::string("name not known (") + ::gai_strerror(code) + ")"};
    }
    if (code == EAI_SYSTEM)
        return Error{ErrorKind::OsFailure, lookup.savedErrno(),
                     "name not looked up: " + systemWords(lookup.savedErrno())};
    if (code != 0) {
        return Error{ErrorKind::OsFailure, code,
                     std::string("name not looked up (") + ::gai_strerror(code) + ")"};
    }
    return lookup;
}

void tune(int fd, bool noDelay) {
    const int on = 1;
    if (noDelay) (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // A server that vanished without a word (power cut, cable pulled) is given up in about
    // 20 s, whether the line is quiet (keep-alive) or bytes wait for an acknowledgement.
    const int idle = 10;
    const int interval = 3;
    const int count = 3;
    const unsigned userTimeout = 20000;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// One address tried: the connected descriptor, or why not (errno, 0 for the deadline).
int tryAddress(const addrinfo& ai, std::chrono::steady_clock::time_point deadline,
               std::size_t sendBufferBytes, int& code) {
    const int fd =
        ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) {
        code = errno;
        return -1;
    }
    if (sendBufferBytes > 0) {
        const int size = static_cast<int>(sendBufferBytes);
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        code = errno;
        ::close(fd);
        return -1;
    }
    for (;;) {
        pollfd pfd{fd, POLLOUT, 0};
        const int n = ::poll(&pfd, 1, pollMillis(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n == 0 ? 0 : errno;
            ::close(fd);
            return -1;
        }
        break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        code = error;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::intptr_t terminationWake() {
    return terminationWakeupFd();
}

// --- Wake ----------------------------------------------------------------------------------

Result<std::unique_ptr<Wake>> Wake::create() {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return Error::fromErrno(errno, "making a wake-up");
    return std::unique_ptr<Wake>(new Wake(fd));
}

Wake::~Wake() {
    ::close(static_cast<int>(native_));
}

void Wake::signal() {
    const std::uint64_t one = 1;
    // Fails only when the counter would overflow: it is set already.
    (void)!::write(static_cast<int>(native_), &one, sizeof one);
}

void Wake::drain() {
    std::uint64_t count = 0;
    (void)!::read(static_cast<int>(native_), &count, sizeof count);
}

// --- Socket --------------------------------------------------------------------------------

struct Socket::Native {
    int fd = -1;
};

Socket::Socket(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Socket::~Socket() {
    if (native_ && native_->fd >= 0) ::close(native_->fd);
}

Result<std::unique_ptr<Socket>> Socket::connect(const NetPortAddress& address,
                                                std::chrono::steady_clock::time_point deadline,
                                                std::size_t sendBufferBytes, bool noDelay) {
    const auto bound = deadline - std::chrono::steady_clock::now();
    auto lookup = resolve(address, deadline, bound);
    if (!lookup) return lookup.error();
    int code = 0;
    for (const addrinfo* ai = lookup.value().addresses(); ai != nullptr; ai = ai->ai_next) {
        const int fd = tryAddress(*ai, deadline, sendBufferBytes, code);
        if (fd >= 0) {
            tune(fd, noDelay);
            auto native = std::make_unique<Native>();
            native->fd = fd;
            return std::unique_ptr<Socket>(new Socket(std::move(native)));
        }
        if (code == 0) break;  // the deadline passed
    }
    if (code == 0 || code == ETIMEDOUT) {
        return Error{ErrorKind::TimedOut, ETIMEDOUT,
                     "no answer in " + boundText(bound) + " (timed out)"};
    }
    return Error{ErrorKind::OsFailure, code, systemWords(code)};
}

Result<std::size_t> Socket::send(const std::uint8_t* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(native_->fd, bytes, size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        return connectionError(errno, "sending");
    }
}

Result<std::size_t> Socket::receive(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(native_->fd, buffer, size, 0);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n == 0) return Error{ErrorKind::HungUp, 0, "the server closed the connection"};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        return connectionError(errno, "receiving");
    }
}

void Socket::acknowledgeAtOnce() {
    const int on = 1;
    (void)::setsockopt(native_->fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

Result<Socket::Ready> Socket::wait(bool forRead, bool forWrite,
                                   std::initializer_list<std::intptr_t> wakes,
                                   std::optional<std::chrono::milliseconds> timeout) {
    pollfd fds[8];
    nfds_t count = 0;
    for (const std::intptr_t wake : wakes) fds[count++] = {static_cast<int>(wake), POLLIN, 0};
    const nfds_t socketIndex = count;
    short events = 0;
    if (forRead) events |= POLLIN;
    if (forWrite) events |= POLLOUT;
    fds[count++] = {events != 0 ? native_->fd : -1, events, 0};
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point{};
    for (;;) {
        const int n = ::poll(fds, count, timeout ? pollMillis(deadline) : -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::fromErrno(errno, "waiting on the connection");
        break;
    }
    Ready ready;
    for (nfds_t i = 0; i < socketIndex; ++i) {
        if ((fds[i].revents & POLLIN) != 0) {
            ready.woken = static_cast<int>(i);
            break;
        }
    }
    const short revents = fds[socketIndex].revents;
    ready.readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    ready.writable = (revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    return ready;
}

}  // namespace platform::net
