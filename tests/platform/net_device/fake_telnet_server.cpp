#include "fake_telnet_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <stdexcept>

#include "platform/net/telnet_codec.h"

namespace nettest {

namespace tn = platform::telnet;

namespace {

#ifdef _WIN32
constexpr int kNoSignal = 0;
int pollFds(pollfd* fds, unsigned long count, int timeout) {
    return ::WSAPoll(fds, count, timeout);
}
void closeFd(Socket fd) {
    ::closesocket(fd);
}
#else
constexpr int kNoSignal = MSG_NOSIGNAL;
int pollFds(pollfd* fds, unsigned long count, int timeout) {
    return ::poll(fds, count, timeout);
}
void closeFd(Socket fd) {
    ::close(fd);
}
#endif

int sendTo(Socket fd, const std::uint8_t* bytes, std::size_t size) {
    return static_cast<int>(
        ::send(fd, reinterpret_cast<const char*>(bytes), static_cast<int>(size), kNoSignal));
}

// How often the server's thread looks for the test's commands.
constexpr int kCommandPollMs = 5;

}  // namespace

FakeTelnetServer::FakeTelnetServer(ServerBehaviour behaviour) : behaviour_(std::move(behaviour)) {
    readNothing_ = behaviour_.readNothing;
#ifdef _WIN32
    WSADATA data;
    (void)::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (behaviour_.readNothing || behaviour_.smallWindow) {
        // A small window, so that the client's writes fill it soon.
        const int small = 4096;
        (void)::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
                           sizeof small);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeTelnetServer::~FakeTelnetServer() {
    command_ = 's';
    thread_.join();
    closeFd(listener_);
}

std::string FakeTelnetServer::url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

void FakeTelnetServer::run() {
    for (;;) {
        const char command = command_.exchange(0);
        if (command == 's') return;
        pollfd fds[1] = {{listener_, POLLIN, 0}};
        if (pollFds(fds, 1, kCommandPollMs) <= 0) continue;
        const Socket fd = ::accept(listener_, nullptr, nullptr);
        if (fd == kNoSocket) continue;
        {
            std::lock_guard lock(mutex_);
            client_ = fd;
            ++accepted_;
        }
        const char ending = serve(fd);
        if (ending == 'r') {
            const linger hard{1, 0};
            (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                               sizeof hard);
        }
        {
            std::lock_guard lock(mutex_);
            closeFd(fd);
            client_ = kNoSocket;
        }
        changed_.notify_all();
        if (ending == 's') return;
    }
}

void FakeTelnetServer::answer(Socket fd, std::uint8_t command,
                              const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> payload;
    payload.reserve(1 + value.size());
    payload.push_back(static_cast<std::uint8_t>(command + 100));
    for (const auto b : value) payload.push_back(b);
    std::vector<std::uint8_t> out;
    tn::appendSubnegotiation(out, tn::kComPortOption, payload);
    if (behaviour_.answerDelay.count() > 0) std::this_thread::sleep_for(behaviour_.answerDelay);
    (void)sendTo(fd, out.data(), out.size());
}

void FakeTelnetServer::sayAndClose(Socket fd) {
    std::vector<std::uint8_t> out;
    if (behaviour_.telnet) {
        for (const std::uint8_t o : {tn::kBinary, tn::kSuppressGoAhead}) {
            tn::appendCommand(out, tn::kWill, o);
            tn::appendCommand(out, tn::kDo, o);
        }
        tn::appendCommand(out, tn::kDo, tn::kComPortOption);
    }
    out.insert(out.end(), behaviour_.sayAndClose.begin(), behaviour_.sayAndClose.end());
    (void)sendTo(fd, out.data(), out.size());
}

char FakeTelnetServer::serve(Socket fd) {
    if (!behaviour_.sayAndClose.empty()) {
        sayAndClose(fd);
        return 'f';
    }
    tn::Decoder decoder;
    std::vector<std::uint8_t> data;
    std::vector<tn::Event> events;
    std::uint8_t buffer[16384];
    for (;;) {
        if (const char command = command_.exchange(0); command != 0) return command;
        if (readNothing_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPollMs));
            continue;
        }
        pollfd fds[1] = {{fd, POLLIN, 0}};
        if (pollFds(fds, 1, kCommandPollMs) <= 0 || fds[0].revents == 0) continue;
        const int n =
            static_cast<int>(::recv(fd, reinterpret_cast<char*>(buffer), sizeof buffer, 0));
        if (n <= 0) return 'f';
        data.clear();
        events.clear();
        if (behaviour_.telnet) {
            decoder.feed(buffer, static_cast<std::size_t>(n), data, events);
        } else {
            data.assign(buffer, buffer + n);
        }
        {
            std::lock_guard lock(mutex_);
            raw_ += static_cast<std::size_t>(n);
            received_.insert(received_.end(), data.begin(), data.end());
        }
        changed_.notify_all();
        for (const tn::Event& e : events) handle(fd, e);
    }
}

void FakeTelnetServer::handle(Socket fd, const tn::Event& e) {
    if (e.kind == tn::Event::Kind::Negotiation) {
        // Agrees to everything once (a client that answers again would loop with it).
        std::vector<std::uint8_t> reply;
        if (e.verb == tn::kWill) {
            const bool refuse = e.option == tn::kComPortOption && behaviour_.refuseComPort;
            tn::appendCommand(reply, refuse ? tn::kDont : tn::kDo, e.option);
        } else if (e.verb == tn::kDo) {
            tn::appendCommand(reply, tn::kWill, e.option);
        }
        (void)sendTo(fd, reply.data(), reply.size());
        return;
    }
    if (e.option != tn::kComPortOption || e.payload.empty()) return;
    const std::uint8_t command = e.payload[0];
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < e.payload.size(); ++i) value = (value << 8) | e.payload[i];
    {
        std::lock_guard lock(mutex_);
        requests_.emplace_back(command, value);
    }
    changed_.notify_all();
    std::vector<std::uint8_t> kept(e.payload.begin() + 1, e.payload.end());
    if (command >= 1 && command <= 4) {
        if (!behaviour_.answerSettings) return;
        keptSetting(command, value, kept);
    }
    if (command == 5 && !behaviour_.answerDtr) return;
    answer(fd, command, kept);
}

void FakeTelnetServer::keptSetting(std::uint8_t command, std::uint32_t value,
                                   std::vector<std::uint8_t>& kept) {
    if (command == 1 && behaviour_.keepBaud) {
        const std::uint32_t b = *behaviour_.keepBaud;
        kept = {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)};
    }
    // "What is it now" gets what the line has: 19200 8N1 until set otherwise.
    if (value == 0) {
        kept = current_[command];
    } else {
        current_[command] = kept;
    }
}

void FakeTelnetServer::send(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    if (client_ == kNoSocket) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = sendTo(client_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void FakeTelnetServer::closeClient(bool reset) {
    command_ = reset ? 'r' : 'f';
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return client_ == kNoSocket; });
}

std::vector<std::uint8_t> FakeTelnetServer::received(std::size_t count,
                                                     std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return received_.size() >= count; });
    return received_;
}

std::vector<std::pair<std::uint8_t, std::uint32_t>> FakeTelnetServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeTelnetServer::rawBytesReceived() {
    std::lock_guard lock(mutex_);
    return raw_;
}

std::vector<std::uint8_t> FakeTelnetServer::take(std::size_t count,
                                                 std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return received_.size() >= count; });
    const std::size_t n = std::min(count, received_.size());
    std::vector<std::uint8_t> taken(received_.begin(),
                                    received_.begin() + static_cast<std::ptrdiff_t>(n));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
    return taken;
}

std::vector<std::uint8_t> FakeTelnetServer::untaken() {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeTelnetServer::setReadNothing(bool value) {
    readNothing_ = value;
}

int FakeTelnetServer::accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
}

}  // namespace nettest
