// The test peer (kx-peer; installed as kx620m-peer), for trying the tool without the hardware.
// It is NOT the module: it offers a pseudo-terminal as the port, prints each command frame the
// tool sends, and answers every frame with the same fixed two bytes (the command code and the
// length byte), whatever the command asked for.
#include "kx_peer/frame_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The name it was started by, for its messages: kx-peer in the build tree, kx620m-peer once
// installed, so that what it prints is what the user typed.
const char* gName = "kx-peer";

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

int fail(const char* what) {
    std::fprintf(stderr, "%s: %s: %s\n", gName, what, std::strerror(errno));
    return EXIT_FAILURE;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

void reply(int master, const kxpeer::Frame& frame) {
    const std::uint8_t ack[2] = {frame.code, static_cast<std::uint8_t>(frame.payload.size())};
    ssize_t n;
    do {
        n = ::write(master, ack, sizeof ack);
    } while (n < 0 && errno == EINTR);
    // The master is non-blocking: when the tool has stopped reading and the port's input queue
    // is full, the answer is dropped rather than hanging the peer.
    if (n != static_cast<ssize_t>(sizeof ack)) {
        std::printf("reply to frame 0x%02X not sent in full\n", frame.code);
    }
}

void report(int master, const std::vector<kxpeer::ReaderEvent>& events) {
    for (const auto& event : events) {
        if (const auto* frame = std::get_if<kxpeer::Frame>(&event)) {
            std::printf("%s\n", kxpeer::describe(*frame).c_str());
            reply(master, *frame);
        } else {
            std::printf("%s\n", kxpeer::describe(std::get<kxpeer::Skipped>(event)).c_str());
        }
    }
    std::fflush(stdout);
}

void printHelp(const char* name) {
    std::printf(
        "Usage: %s [--help | --version]\n"
        "\n"
        "A test peer for trying the KX620M serial tool without the hardware. It is not the\n"
        "module: it offers a pseudo-terminal as the port, prints each command frame the tool\n"
        "sends in readable form, and answers every frame with two fixed bytes (the command\n"
        "code and the length byte).\n"
        "\n"
        "Type the port it prints into the tool's port box and open it. Ctrl+C (SIGINT) or\n"
        "SIGTERM stops it.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n",
        name);
}

// --help and --version answer and end the program; any other argument is refused. Nothing
// when there are no arguments: the peer is to run.
std::optional<int> answerArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            printHelp(gName);
            return EXIT_SUCCESS;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", gName, KX_VERSION);
            return EXIT_SUCCESS;
        }
        std::fprintf(stderr, "%s: unknown argument '%s' (try --help)\n", gName, argv[i]);
        return 2;
    }
    return std::nullopt;
}

int runPeer() {
    // SIGINT and SIGTERM arrive through a descriptor, so stopping is just another poll event.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return fail("sigprocmask");
    const Fd signals(signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!signals.ok()) return fail("signalfd");

    const Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master.ok()) return fail("posix_openpt");
    if (grantpt(master.get()) != 0) return fail("grantpt");
    if (unlockpt(master.get()) != 0) return fail("unlockpt");
    const char* slavePath = ptsname(master.get());
    if (slavePath == nullptr) return fail("ptsname");

    // Holding the slave side open keeps the pty from hanging up whenever the tool closes the
    // port, so the peer outlives any number of opens and closes.
    const Fd slave(::open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.ok()) return fail("open slave");

    termios tio{};
    if (tcgetattr(master.get(), &tio) != 0) return fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(master.get(), TCSANOW, &tio) != 0) return fail("tcsetattr");

    std::printf("Type this port into the tool's port box: %s\n", slavePath);
    std::fflush(stdout);

    kxpeer::FrameReader reader;
    std::uint8_t buf[4096];
    for (;;) {
        pollfd fds[2] = {{master.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail("poll");
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(master.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail("read");
        }
        report(master.get(), reader.feed({buf, static_cast<std::size_t>(n)}));
    }
    if (reader.pending() != 0) std::printf("%zu bytes of an unfinished frame\n", reader.pending());
    std::printf("%s stopped\n", gName);
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0][0] != '\0') gName = baseName(argv[0]);
    if (const auto code = answerArguments(argc, argv)) return *code;
    return runPeer();
}
