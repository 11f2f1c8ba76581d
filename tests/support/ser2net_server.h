// A real ser2net (Debian's, 4.3) for the network port's tests and benchmarks, started with a
// YAML of its own in front of the test's pseudo-terminals: for each line, a telnet(rfc2217)
// accepter and a raw tcp accepter on 127.0.0.1, `chardelay: false`, `max-connections: 1`.
//
// Nothing collides with other programs: where the process may (root), it moves into a network
// namespace of its own first (unshare(CLONE_NEWNET), loopback brought up), which ser2net
// inherits; elsewhere it takes ports below 32768 (under Linux's ephemeral range) found free, and
// tries others when ser2net cannot listen on them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class Ser2netServer {
  public:
    // Whether ser2net is installed.
    static bool available();

    // Serves the given device paths (the slaves of PtyPairs); throws std::runtime_error when
    // ser2net does not start or listen within a few seconds. `preload`, when not empty, is a
    // library put under ser2net with LD_PRELOAD, told termiosLog() as KX_TERMIOS_LOG.
    explicit Ser2netServer(std::vector<std::string> devices, std::string preload = {});
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // "rfc2217://127.0.0.1:<port>" and "tcp://127.0.0.1:<port>" for device `index`.
    std::string rfc2217Url(std::size_t index) const;
    std::string tcpUrl(std::size_t index) const;

    // Kills it at once (SIGKILL: no goodbye to the clients beyond what the kernel sends).
    void kill();
    // Starts it again on the same ports.
    void restart();
    // ser2net's own log so far, for a failed test's message.
    std::string log() const;
    // Where the preloaded library writes.
    std::string termiosLog() const { return directory_ + "/termios.log"; }

  private:
    void start();
    bool listening(std::chrono::milliseconds bound) const;

    std::vector<std::string> devices_;
    std::string preload_;
    std::string directory_;
    std::uint16_t basePort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
