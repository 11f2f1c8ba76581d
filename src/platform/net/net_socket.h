// The sockets a network port needs, the same calls on both systems: a connection made within a
// bound, non-blocking sends and receives, and one wait for "readable", "writable" or one of a
// few wakes (an eventfd polled beside the socket on Linux; on Windows a WSAEventSelect event
// waited for with WSAWaitForMultipleEvents beside the wakes' events). Nothing here knows of
// telnet: net_serial_device.* does.
//
// A Socket is used by several threads at once under its owner's rules: send() and receive() are
// made from under the owner's lock, wait() from any number of threads without it; close() only
// once no call is inside (the device's call gate sees to that).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/net_port_name.h"
#include "platform/result.h"

namespace platform::net {

// A wake-up another thread can give a socket wait: stays set until drained. Any thread.
class Wake {
  public:
    static Result<std::unique_ptr<Wake>> create();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    void signal();
    void drain();
    std::intptr_t native() const { return native_; }  // an eventfd, or a Windows event handle

  private:
    explicit Wake(std::intptr_t native) : native_(native) {}
    std::intptr_t native_;
};

inline constexpr std::intptr_t kNoWake = -1;

// The process's sign that the program was asked to end (termination_signals.h), as a wake;
// kNoWake where there is none.
std::intptr_t terminationWake();

class Socket {
  public:
    // Resolves and connects to the address, in turn to each address the name gives, giving up
    // at `deadline`. The failure's message is the reason alone, in the system's words
    // ("connection refused", "no answer in 5 s", "name not known"), its kind TimedOut for the
    // bound and OsFailure otherwise; osCode the system's code. Keep-alive on, TCP_NODELAY
    // unless `noDelay` is false; a send buffer of `sendBufferBytes` (0: the system's).
    static Result<std::unique_ptr<Socket>> connect(const NetPortAddress& address,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   std::size_t sendBufferBytes = 0,
                                                   bool noDelay = true);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // What it took (0: the socket buffer is full). A reset or failed keep-alive is HungUp.
    Result<std::size_t> send(const std::uint8_t* bytes, std::size_t size);
    // What it gave (0: nothing there now). The server's close, a reset or a failed keep-alive
    // is HungUp.
    Result<std::size_t> receive(std::uint8_t* buffer, std::size_t size);

    // Until the next read, what arrives is acknowledged at once rather than up to 40 ms later:
    // for a client awaiting a server's answers, since a server that holds its next small answer
    // back until the last one is acknowledged (Nagle) would wait that long. Linux; nothing on
    // Windows.
    void acknowledgeAtOnce();

    struct Ready {
        bool readable = false;  // or closed: receive() says which
        bool writable = false;
        int woken = -1;  // the index of a wake that is set, -1 for none
    };
    // Blocks until the socket is readable (forRead) or writable (forWrite), one of the wakes
    // (Wake::native(), or terminationWake(); kNoWake is passed over) is set, or `timeout`
    // passes (nullopt: no bound). Never drains a wake.
    Result<Ready> wait(bool forRead, bool forWrite, std::initializer_list<std::intptr_t> wakes,
                       std::optional<std::chrono::milliseconds> timeout);

  private:
    struct Native;
    explicit Socket(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace platform::net
