// The test peer (kx-peer; installed as kx620m-peer), for trying the tool without the hardware.
// It is NOT the module: it offers a pseudo-terminal as the port, prints each command frame the
// tool sends, and answers every frame with the same fixed two bytes (the command code and the
// length byte), whatever the command asked for; or, with --replay, what a recorded session's
// module answered to the same frame, in the same pieces after the same delays.
#include "kx_peer/frame_reader.h"
#include "kx_peer/replay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

using Clock = std::chrono::steady_clock;

void writeAll(int master, const std::uint8_t* bytes, std::size_t n, std::uint8_t code) {
    ssize_t written;
    do {
        written = ::write(master, bytes, n);
    } while (written < 0 && errno == EINTR);
    // The master is non-blocking: when the tool has stopped reading and the port's input queue
    // is full, the answer is dropped rather than hanging the peer.
    if (written != static_cast<ssize_t>(n)) {
        std::printf("reply to frame 0x%02X not sent in full\n", code);
    }
}

// A recorded reply's pieces waiting for their time.
struct Due {
    Clock::time_point at;
    std::vector<std::uint8_t> bytes;
    std::uint8_t code;
};

void reply(int master, const kxpeer::Frame& frame, kxpeer::Replayer* replayer,
           std::vector<Due>& due) {
    if (!replayer) {
        const std::uint8_t ack[2] = {frame.code, static_cast<std::uint8_t>(frame.payload.size())};
        writeAll(master, ack, sizeof ack, frame.code);
        return;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(3 + frame.payload.size());
    bytes.push_back(kxpeer::kStartByte);
    bytes.push_back(frame.code);
    bytes.push_back(static_cast<std::uint8_t>(frame.payload.size()));
    for (const std::uint8_t b : frame.payload) bytes.push_back(b);
    const kxpeer::RecordedExchange* recorded = replayer->answer(bytes);
    if (!recorded) {
        std::printf("frame 0x%02X is not in the recording: no answer\n", frame.code);
        return;
    }
    const Clock::time_point now = Clock::now();
    for (const kxpeer::RecordedChunk& chunk : recorded->reply)
        due.push_back({now + std::chrono::milliseconds(chunk.afterMs), chunk.bytes, frame.code});
    std::stable_sort(due.begin(), due.end(),
                     [](const Due& a, const Due& b) { return a.at < b.at; });
}

void report(int master, const std::vector<kxpeer::ReaderEvent>& events, kxpeer::Replayer* replayer,
            std::vector<Due>& due) {
    for (const auto& event : events) {
        if (const auto* frame = std::get_if<kxpeer::Frame>(&event)) {
            std::printf("%s\n", kxpeer::describe(*frame).c_str());
            reply(master, *frame, replayer, due);
        } else {
            std::printf("%s\n", kxpeer::describe(std::get<kxpeer::Skipped>(event)).c_str());
        }
    }
    std::fflush(stdout);
}

void printHelp(const char* name) {
    std::printf(
        "Usage: %s [--replay SAVED.log | --help | --version]\n"
        "\n"
        "A test peer for trying the KX620M serial tool without the hardware. It is not the\n"
        "module: it offers a pseudo-terminal as the port, prints each command frame the tool\n"
        "sends in readable form, and answers every frame with two fixed bytes (the command\n"
        "code and the length byte).\n"
        "\n"
        "Type the port it prints into the tool's port box and open it. Ctrl+C (SIGINT) or\n"
        "SIGTERM stops it.\n"
        "\n"
        "With --replay it answers as a recorded session's module did instead: each frame\n"
        "with the reply the transcript (saved or captured by the tool) shows after the same\n"
        "frame, in the same pieces after the same delays; the recording is followed in\n"
        "order and from its start again. A frame it never recorded gets no answer.\n"
        "\n"
        "Options:\n"
        "      --replay FILE  answer as the transcript FILE shows\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n",
        name);
}

struct Options {
    std::optional<std::string> replay;
};

// --help and --version answer and end the program; any other argument but --replay FILE is
// refused. Nothing when the peer is to run.
std::optional<int> answerArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--replay" && i + 1 < argc) {
            options.replay = argv[++i];
            continue;
        }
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

// The recording to replay; nullopt with `code` set when it cannot be (said on standard error).
std::optional<kxpeer::Replayer> loadReplay(const std::string& path, int& code) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        code = fail(path.c_str());
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    kxpeer::Recording recording = kxpeer::readRecording(text);
    for (const std::string& problem : recording.problems)
        std::fprintf(stderr, "%s: %s: %s\n", gName, path.c_str(), problem.c_str());
    if (recording.exchanges.empty()) {
        std::fprintf(stderr, "%s: %s: no command in it to answer\n", gName, path.c_str());
        code = 2;
        return std::nullopt;
    }
    std::printf("Replaying %zu recorded commands\n", recording.exchanges.size());
    return kxpeer::Replayer(std::move(recording));
}

// Writes the replies that are due; how long poll may wait for the next (-1: none waits).
int sendDue(int master, std::vector<Due>& due) {
    while (!due.empty() && due.front().at <= Clock::now()) {
        writeAll(master, due.front().bytes.data(), due.front().bytes.size(), due.front().code);
        due.erase(due.begin());
    }
    if (due.empty()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due.front().at - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Answers frames until a stop signal comes; EXIT_SUCCESS then, or the failure's code.
int serve(int master, int signals, kxpeer::Replayer* replayer) {
    kxpeer::FrameReader reader;
    std::vector<Due> due;
    std::uint8_t buf[4096];
    for (;;) {
        const int timeout = sendDue(master, due);
        pollfd fds[2] = {{master, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            return fail("poll");
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail("read");
        }
        report(master, reader.feed({buf, static_cast<std::size_t>(n)}), replayer, due);
    }
    if (reader.pending() != 0) std::printf("%zu bytes of an unfinished frame\n", reader.pending());
    return EXIT_SUCCESS;
}

int runPeer(const Options& options) {
    std::optional<kxpeer::Replayer> replayer;
    if (options.replay) {
        int code = EXIT_SUCCESS;
        replayer = loadReplay(*options.replay, code);
        if (!replayer) return code;
    }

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

    if (const int code = serve(master.get(), signals.get(), replayer ? &*replayer : nullptr);
        code != EXIT_SUCCESS)
        return code;
    std::printf("%s stopped\n", gName);
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0][0] != '\0') gName = baseName(argv[0]);
    Options options;
    if (const auto code = answerArguments(argc, argv, options)) return *code;
    return runPeer(options);
}
