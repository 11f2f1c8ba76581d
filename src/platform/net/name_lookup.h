// A host name looked up within a bound, the same on both systems.
//
// getaddrinfo has no bound of its own: a name is looked up on a thread of its own, which ends
// by itself when the look-up does, long after a caller that gave up; an address needs no
// look-up and is answered at once, with no thread. Each system's socket layer words the
// codes as its own errors.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <chrono>
#include <memory>
#include <string>

namespace platform::net {

class NameLookup {
  public:
    bool timedOut() const { return timedOut_; }
    // getaddrinfo's answer (0: found), and errno right after it (what EAI_SYSTEM means).
    int code() const { return code_; }
    int savedErrno() const { return savedErrno_; }
    // The addresses found; none while not found.
    const addrinfo* addresses() const;

  private:
    struct State;
    friend NameLookup lookUpName(const std::string&, const std::string&, const addrinfo&,
                                 const addrinfo&, std::chrono::steady_clock::time_point);
    std::shared_ptr<State> state_;
    bool timedOut_ = false;
    int code_ = 0;
    int savedErrno_ = 0;
};

// Looks `host` up for `port`: first as an address (`numericHints`), then as a name (`hints`)
// until `deadline`.
NameLookup lookUpName(const std::string& host, const std::string& port, const addrinfo& hints,
                      const addrinfo& numericHints, std::chrono::steady_clock::time_point deadline);

// A bound as a reason says it: "5 s", "250 ms".
std::string boundText(std::chrono::steady_clock::duration bound);

}  // namespace platform::net
