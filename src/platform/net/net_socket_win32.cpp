// The sockets on Windows: Winsock in non-blocking mode, a connect awaited by select() to its
// deadline, and every wait a WSAWaitForMultipleEvents over the wakes' events and the socket's
// WSAEventSelect event (FD_READ, FD_WRITE, FD_CLOSE).
//
// Several threads wait on the one socket event, and WSAEnumNetworkEvents, which resets it,
// hands its record to whichever thread asks first. So no thread trusts that record: every
// thread that wakes pumps the socket (a receive that finds nothing costs nothing), and a wait
// for room to write comes back within a slice to try again, since FD_WRITE is recorded only
// once after a send that found the buffer full.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// winsock2.h first, mstcpip.h (SIO_KEEPALIVE_VALS) after the types it uses.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/name_lookup.h"
#include "platform/net/net_socket.h"
#include "platform/win32/win32_error.h"

namespace platform::net {

namespace {

constexpr auto kWriteSlice = std::chrono::milliseconds(10);

std::string systemWords(int code) {
    std::string words = win32Message(static_cast<unsigned long>(code));
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

bool endsTheConnection(int code) {
    switch (code) {
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAETIMEDOUT:
        case WSAENOTCONN:
        case WSAENETRESET:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAENETDOWN:
        case WSAESHUTDOWN:
            return true;
        default:
            return false;
    }
}

Error connectionError(int code, const char* what) {
    const ErrorKind kind = endsTheConnection(code) ? ErrorKind::HungUp : ErrorKind::OsFailure;
    return {kind, code, std::string(what) + ": " + systemWords(code)};
}

DWORD waitMillis(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) return WSA_INFINITE;
    const auto ms = std::max<long long>(0, timeout->count());
    return ms >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
}

// Winsock started once for the process and never stopped: sockets may live until the end.
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A name looked up within the bound, or why not.
Result<NameLookup> resolve(const NetPortAddress& address,
                           std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::duration bound) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    NameLookup lookup =
        lookUpName(address.host, std::to_string(address.port), hints, numeric, deadline);
    if (lookup.timedOut()) {
        return Error{ErrorKind::TimedOut, WSAETIMEDOUT,
                     "the name was not looked up in " + boundText(bound) + " (timed out)"};
    }
    const int code = lookup.code();
    if (code == WSAHOST_NOT_FOUND || code == WSANO_DATA) {
        return Error{ErrorKind::OsFailure, code, "name not known (" + systemWords(code) + ")"};
    }
    if (code != 0) {
        return Error{ErrorKind::OsFailure, code, "name not looked up (" + systemWords(code) + ")"};
    }
    return lookup;
}

void tune(SOCKET s, bool noDelay) {
    const BOOL on = TRUE;
    if (noDelay)
        (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                           sizeof on);
    (void)::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // A server that vanished without a word is given up in about 20 s.
    tcp_keepalive keepalive{1, 10000, 3000};
    DWORD returned = 0;
    (void)::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
                     nullptr, nullptr);
}

SOCKET tryAddress(const addrinfo& ai, std::chrono::steady_clock::time_point deadline,
                  std::size_t sendBufferBytes, int& code) {
    SOCKET s = ::socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
    if (s == INVALID_SOCKET) {
        code = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    if (sendBufferBytes > 0) {
        const int size = static_cast<int>(sendBufferBytes);
        (void)::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size),
                           sizeof size);
    }
    if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) return s;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        code = ::WSAGetLastError();
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    using namespace std::chrono;
    const auto left =
        std::max<long long>(0, duration_cast<microseconds>(deadline - steady_clock::now()).count());
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval bound{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    const int n = ::select(0, nullptr, &writable, &failed, &bound);
    if (n <= 0) {
        code = n == 0 ? 0 : ::WSAGetLastError();
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    int error = 0;
    int length = sizeof error;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (FD_ISSET(s, &failed) || error != 0) {
        code = error != 0 ? error : WSAECONNREFUSED;
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

std::intptr_t terminationWake() {
    return kNoWake;
}

// --- Wake ----------------------------------------------------------------------------------

Result<std::unique_ptr<Wake>> Wake::create() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return win32Error(::GetLastError(), "making a wake-up");
    return std::unique_ptr<Wake>(new Wake(reinterpret_cast<std::intptr_t>(event)));
}

Wake::~Wake() {
    ::CloseHandle(reinterpret_cast<HANDLE>(native_));
}

void Wake::signal() {
    ::SetEvent(reinterpret_cast<HANDLE>(native_));
}

void Wake::drain() {
    ::ResetEvent(reinterpret_cast<HANDLE>(native_));
}

// --- Socket --------------------------------------------------------------------------------

struct Socket::Native {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
};

Socket::Socket(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Socket::~Socket() {
    if (!native_) return;
    if (native_->socket != INVALID_SOCKET) ::closesocket(native_->socket);
    if (native_->event != WSA_INVALID_EVENT) ::WSACloseEvent(native_->event);
}

Result<std::unique_ptr<Socket>> Socket::connect(const NetPortAddress& address,
                                                std::chrono::steady_clock::time_point deadline,
                                                std::size_t sendBufferBytes, bool noDelay) {
    if (!winsockStarted()) return Error::of(ErrorKind::OsFailure, "Winsock did not start");
    const auto bound = deadline - std::chrono::steady_clock::now();
    auto lookup = resolve(address, deadline, bound);
    if (!lookup) return lookup.error();
    int code = 0;
    for (const addrinfo* ai = lookup.value().addresses(); ai != nullptr; ai = ai->ai_next) {
        const SOCKET s = tryAddress(*ai, deadline, sendBufferBytes, code);
        if (s == INVALID_SOCKET) {
            if (code == 0) break;
            continue;
        }
        tune(s, noDelay);
        auto native = std::make_unique<Native>();
        native->socket = s;
        native->event = ::WSACreateEvent();
        if (native->event == WSA_INVALID_EVENT ||
            ::WSAEventSelect(s, native->event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
            const int failed = ::WSAGetLastError();
            return Error{ErrorKind::OsFailure, failed,
                         "watching the connection: " + systemWords(failed)};
        }
        return std::unique_ptr<Socket>(new Socket(std::move(native)));
    }
    if (code == 0 || code == WSAETIMEDOUT) {
        return Error{ErrorKind::TimedOut, WSAETIMEDOUT,
                     "no answer in " + boundText(bound) + " (timed out)"};
    }
    if (code == WSAECONNREFUSED) return Error{ErrorKind::OsFailure, code, "connection refused"};
    if (code == WSAEHOSTUNREACH || code == WSAENETUNREACH)
        return Error{ErrorKind::OsFailure, code, "host unreachable (" + systemWords(code) + ")"};
    return Error{ErrorKind::OsFailure, code, systemWords(code)};
}

Result<std::size_t> Socket::send(const std::uint8_t* bytes, std::size_t size) {
    const int n = ::send(native_->socket, reinterpret_cast<const char*>(bytes),
                         static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return std::size_t{0};
    return connectionError(code, "sending");
}

Result<std::size_t> Socket::receive(std::uint8_t* buffer, std::size_t size) {
    const int n = ::recv(native_->socket, reinterpret_cast<char*>(buffer),
                         static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)), 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return Error{ErrorKind::HungUp, 0, "the server closed the connection"};
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return std::size_t{0};
    return connectionError(code, "receiving");
}

void Socket::acknowledgeAtOnce() {
    // Windows acknowledges a small piece within its own 40-200 ms; nothing to set per socket.
}

Result<Socket::Ready> Socket::wait(bool forRead, bool forWrite,
                                   std::initializer_list<std::intptr_t> wakes,
                                   std::optional<std::chrono::milliseconds> timeout) {
    WSAEVENT events[WSA_MAXIMUM_WAIT_EVENTS];
    int indexOfWake[WSA_MAXIMUM_WAIT_EVENTS];
    DWORD count = 0;
    int index = 0;
    for (const std::intptr_t wake : wakes) {
        if (wake != kNoWake) {
            indexOfWake[count] = index;
            events[count++] = reinterpret_cast<WSAEVENT>(wake);
        }
        ++index;
    }
    const DWORD socketSlot = count;
    if (forRead || forWrite) events[count++] = native_->event;
    if (forWrite && (!timeout || *timeout > kWriteSlice)) timeout = kWriteSlice;
    Ready ready;
    if (count == 0) {
        ::Sleep(waitMillis(timeout));
        ready.writable = forWrite;
        return ready;
    }
    const DWORD result =
        ::WSAWaitForMultipleEvents(count, events, FALSE, waitMillis(timeout), FALSE);
    if (result == WSA_WAIT_FAILED) {
        const int code = ::WSAGetLastError();
        return Error{ErrorKind::OsFailure, code, "waiting on the connection: " + systemWords(code)};
    }
    if (result >= WSA_WAIT_EVENT_0 && result < WSA_WAIT_EVENT_0 + socketSlot) {
        ready.woken = indexOfWake[result - WSA_WAIT_EVENT_0];
        return ready;
    }
    if (result == WSA_WAIT_EVENT_0 + socketSlot) {
        WSANETWORKEVENTS happened{};
        ::WSAEnumNetworkEvents(native_->socket, native_->event, &happened);
        ready.readable = (happened.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
    }
    // Room to write is tried for, not trusted to a record another thread may have taken.
    ready.writable = forWrite;
    // So is input: whoever wakes pumps.
    ready.readable = ready.readable || forRead;
    return ready;
}

}  // namespace platform::net
