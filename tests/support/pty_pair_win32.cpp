// The pty fixture for the Windows build under Wine: a Windows program cannot reach a pseudo-
// terminal, so the line is made and played by tests/wine/pty_broker.py, which wine-run starts
// around the test program; its slave is a COM port of the Wine prefix. Each PtyPair is one
// connection to the broker (a TCP port on 127.0.0.1, named by KX_PTY_BROKER), one line of
// text per request and per answer.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "pty_pair.h"

namespace testsupport {

namespace {

// Linux's termios bits, as the broker reads them from the pty.
constexpr std::uint32_t kCsize = 0x30, kCs5 = 0x00, kCs6 = 0x10, kCs7 = 0x20;
constexpr std::uint32_t kCstopb = 0x40, kParenb = 0x100, kParodd = 0x200, kCmspar = 0x40000000;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("pty fixture: " + what);
}

void startWinsock() {
    // If the lambda throws, the flag stays unset and the next call tries to start Winsock again.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) fail("WSAStartup failed");
    });
}

// Two digits for every byte, the leading zero included (0x0A becomes "0a"), so the bytes need no
// separator between them.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The reverse of hexOf(): "2f41" gives 0x2F, 0x41, and an empty string gives no bytes. Writing the
// bound as i + 1 avoids subtracting from an unsigned size of 0; a single digit left at the end is
// dropped. std::stoi throws when a pair does not begin with a hex digit.
std::vector<std::uint8_t> bytesOf(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// The connection to the broker: requests and their answers, one line each.
class BrokerLine {
  public:
    BrokerLine() {
        const char* port = std::getenv("KX_PTY_BROKER");
        if (port == nullptr || *port == '\0')
            fail("KX_PTY_BROKER is not set: run the tests through wine-run (tests/wine)");
        startWinsock();
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == INVALID_SOCKET) fail("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor that throws gets no destructor call, so the socket is closed here before
        // fail().
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::closesocket(socket_);
            fail("cannot reach the pty broker");
        }
    }
    ~BrokerLine() { ::closesocket(socket_); }
    BrokerLine(const BrokerLine&) = delete;
    BrokerLine& operator=(const BrokerLine&) = delete;

    // Sends one line and blocks until its answer is in, so requests and answers stay paired on the
    // connection. The text must hold no line break of its own, or it would count as two requests.
    // A send that takes less than the whole line is treated as a lost connection.
    std::string request(const std::string& line) {
        const std::string sent = line + "\n";
        if (::send(socket_, sent.data(), static_cast<int>(sent.size()), 0) !=
            static_cast<int>(sent.size()))
            fail("the pty broker went away");
        return answer();
    }

    // Takes one byte at a time so that nothing past the line break is consumed and no buffer has
    // to be kept between calls. The break itself is not returned; a connection that ends before it
    // throws, and the partial line is dropped.
    std::string answer() {
        std::string line;
        char c = 0;
        while (::recv(socket_, &c, 1, 0) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        fail("the pty broker went away");
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

// The broker speaks first: its greeting is read without a request. Left unread, it would be taken
// for the answer to the first one.
PtyPair::PtyPair() : broker_(std::make_unique<BrokerLine>()) {
    const std::string first = broker_->answer();
    // rfind with position 0 matches at the start only. "port COM10" passes, and substr(5) leaves
    // "COM10".
    if (first.rfind("port ", 0) != 0) fail("the broker offered no port: " + first);
    slavePath_ = first.substr(5);
}

// Defined here, where BrokerLine is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
PtyPair::~PtyPair() = default;

bool PtyPair::writeFromPeer(const std::vector<std::uint8_t>& bytes,
                            std::chrono::milliseconds bound) {
    // With no bytes the request would have nothing between its two blanks, so the broker is not
    // asked.
    if (bytes.empty()) return true;
    // The bytes 0x3A, 0x0A with a bound of ten seconds are sent as "write 3a0a 10000". Any answer
    // but "ok" counts as not written.
    return broker_->request("write " + hexOf(bytes) + " " + std::to_string(bound.count())) == "ok";
}

std::vector<std::uint8_t> PtyPair::readAtPeer(std::size_t count, std::chrono::milliseconds bound) {
    const std::string answer =
        broker_->request("read " + std::to_string(count) + " " + std::to_string(bound.count()));
    if (answer.rfind("data", 0) != 0) fail("unexpected answer: " + answer);
    // "data 3a0a" is 9 characters long and its hex begins at 5; a bare "data" means that nothing
    // arrived and gives an empty vector.
    return bytesOf(answer.size() > 5 ? answer.substr(5) : std::string());
}

std::size_t PtyPair::fillTowardsPeer() {
    const std::string answer = broker_->request("fill");
    if (answer.rfind("filled ", 0) != 0) fail("unexpected answer: " + answer);
    return static_cast<std::size_t>(std::stoull(answer.substr(7)));
}

void PtyPair::closeMaster() {
    // The answer is not looked at, but it has to be read, or the next request would get it as its
    // own.
    broker_->request("hangup");
}

PeerTermios PtyPair::peerTermios() const {
    std::istringstream answer(broker_->request("termios"));
    std::string word;
    PeerTermios p;
    // Read as unsigned because >> into a std::uint8_t takes one character: "10" would be stored as
    // the code of '1', 49.
    unsigned vmin = 0, vtime = 0;
    answer >> word >> p.iflag >> p.oflag >> p.cflag >> p.lflag >> p.ispeed >> p.ospeed >> vmin >>
        vtime;
    // The stream has failed if a number was missing, malformed or too large for its field, so a
    // short answer is caught here as well.
    if (word != "termios" || !answer) fail("unexpected termios answer");
    p.vmin = static_cast<std::uint8_t>(vmin);
    p.vtime = static_cast<std::uint8_t>(vtime);
    // For example, cflag 0x130 masked with 0x30 is 0x30, none of the three cases, hence 8 bits;
    // its 0x100 bit then turns parityEnabled on.
    switch (p.cflag & kCsize) {
        case kCs5:
            p.byteSize = 5;
            break;
        case kCs6:
            p.byteSize = 6;
            break;
        case kCs7:
            p.byteSize = 7;
            break;
        default:
            p.byteSize = 8;
            break;
    }
    p.parityEnabled = (p.cflag & kParenb) != 0;
    p.parityOdd = (p.cflag & kParodd) != 0;
    p.stickParity = (p.cflag & kCmspar) != 0;
    p.twoStopBits = (p.cflag & kCstopb) != 0;
    return p;
}

}  // namespace testsupport
