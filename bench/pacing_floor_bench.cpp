// The least a paced station costs on this machine, for the runner's figures to be read
// against: per command three bytes, each followed by a 1 ms sleep, a poll for the two-byte
// reply and a 6 ms wait; a thread per port and nothing else (no link, no event loop, no
// reports). Run by bench/runner_bench.py --floor against its far ends.
//
//     pacing_floor_bench COMMANDS PTY...
//
// Prints: replies right, CPU seconds (user + system), context switches.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

void sleepMs(long ms) {
    const timespec t{0, ms * 1000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
}

void station(const char* path, int commands, std::atomic<long>& right) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const std::array<unsigned char, 3> frame{0x3A, 0x71, 0x00};
    for (int c = 0; c < commands; ++c) {
        for (unsigned char b : frame) {
            if (write(fd, &b, 1) != 1) break;
            sleepMs(1);
        }
        std::array<unsigned char, 2> reply{};
        std::size_t got = 0;
        while (got < reply.size()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) break;
            const ssize_t n = read(fd, reply.data() + got, reply.size() - got);
            if (n > 0) got += static_cast<std::size_t>(n);
        }
        if (got == reply.size() && reply[0] == 0x71 && reply[1] == 0x00) ++right;
        sleepMs(6);
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pacing_floor_bench COMMANDS PTY...\n");
        return 2;
    }
    const int commands = std::atoi(argv[1]);
    std::atomic<long> right{0};
    std::vector<std::thread> threads;
    for (int i = 2; i < argc; ++i)
        threads.emplace_back(
            [path = argv[i], commands, &right] { station(path, commands, right); });
    for (auto& t : threads) t.join();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    std::printf("%ld %.6f %ld\n", right.load(), cpu, u.ru_nvcsw + u.ru_nivcsw);
    return 0;
}
