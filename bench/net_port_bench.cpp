// Network ports against a local pseudo-terminal, in one run: the same figures for the POSIX
// device on the pty itself and for the network device through a real ser2net on loopback in
// front of that pty (telnet(rfc2217) and raw tcp accepters, chardelay: false). Figures, not
// pass/fail: open time, a setting change confirmed, the round trip of one byte (and what the
// network adds), flat-out intake with bytes compared, and the release of a blocked wait.
//
//   net_port_bench [MB for the intake, default 32]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/net/net_serial_ports.h"
#include "platform/posix/posix_serial_device.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double p50 = 0, p99 = 0, worst = 0;
};

Stats statsOf(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    return {at(0.50), at(0.99), samples.back()};
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "net_port_bench: %s\n", what.c_str());
    std::exit(1);
}

// ser2net lets a line go some milliseconds after its client left, and refuses the next client
// meanwhile ("Port's device already in use"): tried again, outside what is measured.
std::shared_ptr<platform::SerialDevice> openPort(platform::SerialPorts& ports,
                                                 const std::string& name) {
    for (int attempt = 0;; ++attempt) {
        auto opened = ports.open(name);
        if (opened) return opened.value();
        if (attempt == 100 || opened.error().message.find("already in use") == std::string::npos)
            die(opened.error().message);
        std::this_thread::sleep_for(10ms);
    }
}

// The peer on the pty's master: echoes every byte while `echo` is set.
class Echo {
  public:
    explicit Echo(testsupport::PtyPair& pty) : pty_(pty), thread_([this] { run(); }) {}
    ~Echo() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        std::uint8_t buffer[4096];
        while (!stop_) {
            pollfd pfd{pty_.masterFd(), POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
            if (n > 0) (void)!::write(pty_.masterFd(), buffer, static_cast<std::size_t>(n));
        }
    }
    testsupport::PtyPair& pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Waits for and reads `count` bytes as the link's watcher does; false past two seconds.
bool readBytes(platform::SerialDevice& device, std::uint8_t* into, std::size_t count) {
    std::size_t got = 0;
    const auto deadline = Clock::now() + 2s;
    while (got < count && Clock::now() < deadline) {
        auto event = device.waitEvent();
        if (!event) return false;
        (void)device.clearErrors();
        auto n = device.read(into + got, count - got);
        if (!n) return false;
        got += n.value();
    }
    return got == count;
}

Stats roundTrip(platform::SerialDevice& device, int rounds) {
    (void)device.setEventMask(platform::kEventRxChar);
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto value = static_cast<std::uint8_t>(i);
        const auto start = Clock::now();
        auto w = device.writeByte(value);
        if (!w) die("write: " + w.error().message);
        std::uint8_t back = 0;
        if (!readBytes(device, &back, 1) || back != value) die("no echo");
        samples.push_back(ms(Clock::now() - start));
    }
    return statsOf(samples);
}

struct Intake {
    double mbPerSecond = 0;
    std::size_t wrong = 0;
};

Intake intake(testsupport::PtyPair& pty, platform::SerialDevice& device, std::size_t bytes) {
    (void)device.setEventMask(platform::kEventRxChar);
    auto patternAt = [](std::size_t i) { return static_cast<std::uint8_t>((i * 31) ^ (i >> 9)); };
    std::thread writer([&] {
        std::vector<std::uint8_t> chunk(std::size_t{64} << 10);
        for (std::size_t done = 0; done < bytes; done += chunk.size()) {
            for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = patternAt(done + k);
            if (!pty.writeFromPeer(chunk, 10s)) return;
        }
    });
    std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
    std::size_t got = 0;
    std::size_t wrong = 0;
    const auto start = Clock::now();
    const auto deadline = start + 60s;
    while (got < bytes && Clock::now() < deadline) {
        auto event = device.waitEvent();
        if (!event) break;
        (void)device.clearErrors();
        auto n = device.read(buffer.data(), buffer.size());
        if (!n) break;
        for (std::size_t k = 0; k < n.value(); ++k) wrong += buffer[k] != patternAt(got + k);
        got += n.value();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    return {static_cast<double>(got) / seconds / 1e6, wrong + (bytes - std::min(bytes, got))};
}

Stats releaseWake(const std::function<std::shared_ptr<platform::SerialDevice>()>& open,
                  int rounds) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        auto device = open();
        (void)device->setEventMask(platform::kEventRxChar);
        std::atomic<Clock::rep> returned{0};
        std::thread waiter([&] {
            (void)device->waitEvent();
            returned = Clock::now().time_since_epoch().count();
        });
        std::this_thread::sleep_for(5ms);
        const auto start = Clock::now();
        device->release();
        waiter.join();
        samples.push_back(ms(Clock::duration(returned.load()) - start.time_since_epoch()));
        std::this_thread::sleep_for(5ms);  // ser2net lets the line go
    }
    return statsOf(samples);
}

void row(const char* what, const char* unit, const Stats& s) {
    std::printf("%-44s p50 %8.3f  p99 %8.3f  worst %8.3f %s\n", what, s.p50, s.p99, s.worst, unit);
}

// What one run measures on: the pty, ser2net in front of it, and both kinds of ports.
struct Rig {
    testsupport::PtyPair pty;
    testsupport::Ser2netServer server{{pty.slavePath()}};
    platform::PosixSerialPorts local;
    platform::NetSerialPorts net;
    std::string rfc = server.rfc2217Url(0);
    std::string tcp = server.tcpUrl(0);
    platform::LineSettings settings{115200, 8, platform::Parity::None, platform::StopBits::One};

    platform::SerialPorts& portsFor(const std::string& name) {
        return name == pty.slavePath() ? static_cast<platform::SerialPorts&>(local)
                                       : static_cast<platform::SerialPorts&>(net);
    }
};

// open() and the settings, as the link does.
void openTimes(Rig& rig) {
    for (const std::string& name : {rig.pty.slavePath(), rig.rfc, rig.tcp}) {
        std::vector<double> samples;
        int refused = 0;
        while (samples.size() < 40) {
            const auto start = Clock::now();
            auto opened = rig.portsFor(name).open(name);
            if (!opened) {
                if (++refused > 400) die(opened.error().message);
                std::this_thread::sleep_for(10ms);
                continue;
            }
            auto device = opened.value();
            if (auto set = device->setLineSettings(rig.settings); !set) die(set.error().message);
            samples.push_back(ms(Clock::now() - start));
            device->release();
            std::this_thread::sleep_for(10ms);
        }
        row(("open + settings, " + name).c_str(), "ms", statsOf(samples));
        if (refused > 0)
            std::printf("  (%d opens refused while ser2net let the line go)\n", refused);
    }
}

void settingChanges(Rig& rig) {
    for (const std::string& name : {rig.pty.slavePath(), rig.rfc}) {
        auto device = openPort(rig.portsFor(name), name);
        std::vector<double> samples;
        for (int i = 0; i < 400; ++i) {
            auto s = rig.settings;
            s.baudRate = i % 2 == 0 ? 9600 : 19200;
            const auto start = Clock::now();
            if (auto set = device->setLineSettings(s); !set) die(set.error().message);
            samples.push_back(ms(Clock::now() - start));
        }
        row(("setting change confirmed, " + name).c_str(), "ms", statsOf(samples));
        device->release();
        std::this_thread::sleep_for(20ms);
    }
}

void roundTrips(Rig& rig) {
    Echo echo(rig.pty);
    Stats direct;
    for (const std::string& name : {rig.pty.slavePath(), rig.rfc, rig.tcp}) {
        auto device = openPort(rig.portsFor(name), name);
        (void)device->setLineSettings(rig.settings);
        (void)roundTrip(*device, 200);  // warm-up
        const Stats s = roundTrip(*device, 2000);
        row(("round trip of a byte, " + name).c_str(), "ms", s);
        if (name == rig.pty.slavePath()) {
            direct = s;
        } else {
            std::printf("%-44s p50 %8.3f ms\n", "  added by the network", s.p50 - direct.p50);
        }
        device->release();
        std::this_thread::sleep_for(20ms);
    }
}

void intakes(Rig& rig, std::size_t bytes) {
    for (const std::string& name : {rig.pty.slavePath(), rig.rfc, rig.tcp}) {
        auto device = openPort(rig.portsFor(name), name);
        (void)device->setLineSettings(rig.settings);
        const Intake in = intake(rig.pty, *device, bytes);
        std::printf("%-44s %8.1f MB/s, %zu bytes wrong or missing\n",
                    ("intake flat out, " + name).c_str(), in.mbPerSecond, in.wrong);
        device->release();
        std::this_thread::sleep_for(50ms);
    }
}

void releases(Rig& rig) {
    for (const std::string& name : {rig.pty.slavePath(), rig.rfc}) {
        const Stats s = releaseWake([&] { return openPort(rig.portsFor(name), name); }, 100);
        row(("release of a blocked wait, " + name).c_str(), "ms", s);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    const std::size_t intakeBytes = (argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 32)
                                    << 20;
    if (!testsupport::Ser2netServer::available()) die("ser2net is not installed");
    Rig rig;
    std::printf("pty %s, ser2net %s and %s\n\n", rig.pty.slavePath().c_str(), rig.rfc.c_str(),
                rig.tcp.c_str());
    openTimes(rig);
    settingChanges(rig);
    roundTrips(rig);
    intakes(rig, intakeBytes);
    releases(rig);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "net_port_bench: %s\n", e.what());
    return 1;
}
