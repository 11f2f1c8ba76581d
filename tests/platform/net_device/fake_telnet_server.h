// A server on 127.0.0.1 for the network port's tests, played by a thread of the test: it
// accepts one client at a time and, as a telnet server with RFC 2217 would, answers the
// options and COM-PORT-OPTION requests, with the faults a test asks for (late answers, none,
// another value kept, the COM-PORT option refused, a close at once). It also stands in for a
// raw TCP server. What the client sent is kept: the line's bytes decoded, the requests seen.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/telnet_codec.h"

namespace nettest {

#ifdef _WIN32
using Socket = std::uintptr_t;  // SOCKET
inline constexpr Socket kNoSocket = ~Socket{0};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

struct ServerBehaviour {
    bool telnet = true;          // false: raw bytes, no options answered
    bool refuseComPort = false;  // answers WILL COM-PORT-OPTION with DONT
    bool answerSettings = true;  // answers the four settings
    bool answerDtr = true;
    std::optional<std::uint32_t> keepBaud;  // answers this rate, whatever was asked
    std::chrono::milliseconds answerDelay{0};
    std::string sayAndClose;   // at accept: these bytes (after the options), then the close
    bool readNothing = false;  // never reads: the client's writes fill the socket
    bool smallWindow = false;  // a small receive buffer: a pause in reading soon fills it
};

class FakeTelnetServer {
  public:
    explicit FakeTelnetServer(ServerBehaviour behaviour = {});
    ~FakeTelnetServer();
    FakeTelnetServer(const FakeTelnetServer&) = delete;
    FakeTelnetServer& operator=(const FakeTelnetServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const char* scheme = "rfc2217") const;

    // Raw bytes to the client (a telnet test escapes what it means as data).
    void send(const std::vector<std::uint8_t>& bytes);
    // Closes the client's connection (RST instead of FIN when `reset`).
    void closeClient(bool reset = false);
    // The line's bytes the client sent, once `count` came or `bound` passed.
    std::vector<std::uint8_t> received(std::size_t count, std::chrono::milliseconds bound);
    // Takes `count` of the line's bytes (fewer when `bound` passes first): later calls give
    // what came after them.
    std::vector<std::uint8_t> take(std::size_t count, std::chrono::milliseconds bound);
    // The line's bytes received and not taken yet.
    std::vector<std::uint8_t> untaken();
    // The COM-PORT-OPTION requests seen: command byte, value.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> requests();
    // Every byte the client sent, commands included.
    std::size_t rawBytesReceived();
    void setReadNothing(bool value);
    // Accepted connections so far.
    int accepted();

  private:
    void run();
    // Serves one client; answers how it ended: 'f' closed (by either side), 'r' to be reset,
    // 's' the server stops.
    char serve(Socket fd);
    void sayAndClose(Socket fd);
    // What the server does with an option request or a COM-PORT-OPTION block.
    void handle(Socket fd, const platform::telnet::Event& event);
    // The value a setting's answer reports (`kept`, the asked one unless the test says
    // otherwise), remembered for the next "what is it now".
    void keptSetting(std::uint8_t command, std::uint32_t value, std::vector<std::uint8_t>& kept);
    void answer(Socket fd, std::uint8_t command, const std::vector<std::uint8_t>& value);

    ServerBehaviour behaviour_;
    Socket listener_ = kNoSocket;
    // What the test asks of the server's thread: 'f' close the client, 'r' reset it, 's' stop.
    std::atomic<char> command_{0};
    std::uint16_t port_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    Socket client_ = kNoSocket;
    int accepted_ = 0;
    std::vector<std::uint8_t> received_;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> requests_;
    std::size_t raw_ = 0;
    // The settings' values as last set (the answer's bytes), by command byte.
    std::vector<std::uint8_t> current_[5] = {{}, {0, 0, 0x4B, 0}, {8}, {1}, {1}};
    std::atomic<bool> readNothing_{false};
};

}  // namespace nettest
