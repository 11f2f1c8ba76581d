// The network port against a real ser2net on loopback (ser2net_server.h), in front of
// pseudo-terminals whose master side the test plays.
#include <gtest/gtest.h>

// ser2net runs on Linux: the Windows build runs the in-process server's tests alone.
#ifndef _WIN32

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_bytes.h"
#include "platform/net/net_serial_ports.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

namespace {

using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::LineSettings;
using platform::Parity;
using platform::StopBits;
using testsupport::PtyPair;
using testsupport::Ser2netServer;
using Bytes = std::vector<std::uint8_t>;
using nettest::everyByte;
using nettest::nineFrames;

void writeAll(platform::SerialDevice& device, const Bytes& bytes) {
    nettest::writeAll(device, bytes, 5s);
}

#define SKIP_WITHOUT_SER2NET()                                                    \
    do {                                                                          \
        if (!Ser2netServer::available()) GTEST_SKIP() << "ser2net not installed"; \
    } while (false)

std::shared_ptr<platform::SerialDevice> openOk(const std::string& url) {
    platform::NetSerialPorts ports;
    auto opened = ports.open(url);
    EXPECT_TRUE(opened.ok()) << url << ": " << (opened ? "" : opened.error().message);
    return opened ? opened.value() : nullptr;
}

// Everything the device has until `count` bytes came or `bound` passed, as the link's watcher
// reads it; stops early at a failure, which `failure` then holds.
Bytes readFromDevice(platform::SerialDevice& device, std::size_t count,
                     std::chrono::milliseconds bound = 5000ms,
                     std::optional<platform::Error>* failure = nullptr) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    (void)device.setEventMask(platform::kEventRxChar);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto event = device.waitEvent();
        if (!event) break;
        (void)device.clearErrors();
        std::uint8_t buffer[16384];
        auto n = device.read(buffer, sizeof buffer);
        if (!n) {
            if (failure != nullptr) *failure = n.error();
            break;
        }
        got.insert(got.end(), buffer, buffer + n.value());
    }
    return got;
}

TEST(Ser2net, NineFramesAndEveryByteExactThroughBothSchemes) {
    SKIP_WITHOUT_SER2NET();
    PtyPair pty;
    Ser2netServer server({pty.slavePath()});
    for (const std::string& url : {server.rfc2217Url(0), server.tcpUrl(0)}) {
        auto device = openOk(url);
        ASSERT_TRUE(device);
        if (url.rfind("rfc2217", 0) == 0) {
            ASSERT_TRUE(
                device->setLineSettings(LineSettings{115200, 8, Parity::None, StopBits::One}).ok());
        }
        for (const Bytes& frame : nineFrames()) {
            writeAll(*device, frame);
            EXPECT_EQ(pty.readAtPeer(frame.size(), 5s), frame) << url;
        }
        const Bytes answer = everyByte(4);
        ASSERT_TRUE(pty.writeFromPeer(answer));
        EXPECT_EQ(readFromDevice(*device, answer.size()), answer) << url;
        device->release();
        // The server lets the line go before the next client comes.
        std::this_thread::sleep_for(50ms);
    }
}

// The last line of what ser2net asked of the kernel that starts with `prefix`.
std::string lastAsked(const Ser2netServer& server, const std::string& prefix) {
    std::ifstream log(server.termiosLog());
    std::string line;
    std::string last;
    while (std::getline(log, line)) {
        if (line.rfind(prefix, 0) == 0) last = line;
    }
    return last;
}

TEST(Ser2net, SettingsAndDtrReachTheDeviceAndARefusalSaysWhat) {
    SKIP_WITHOUT_SER2NET();
    PtyPair pty;
    Ser2netServer server({pty.slavePath()}, KX_TERMIOS_LOG_SHIM);
    auto device = openOk(server.rfc2217Url(0));
    ASSERT_TRUE(device);
    const auto current = device->lineSettings();
    ASSERT_TRUE(current.ok()) << current.error().message;
    EXPECT_EQ(current.value(), (LineSettings{9600, 8, Parity::None, StopBits::One}))
        << "the YAML's 9600n81";

    ASSERT_TRUE(device->setLineSettings(LineSettings{57600, 7, Parity::Odd, StopBits::Two}).ok());
    // The rate and the stop bits show on the pty itself; size and parity only in what ser2net
    // asked (a pty keeps 8 bits, no parity).
    const auto termios = pty.peerTermios();
    EXPECT_EQ(termios.ospeed, 57600u);
    EXPECT_TRUE(termios.twoStopBits);
    EXPECT_EQ(lastAsked(server, "cs"), "cs7 parenb1 parodd1 cmspar0 cstopb1");
    ASSERT_TRUE(device->setLineSettings(LineSettings{9600, 8, Parity::Space, StopBits::One}).ok());
    EXPECT_EQ(lastAsked(server, "cs"), "cs8 parenb1 parodd0 cmspar1 cstopb0");

    ASSERT_TRUE(device->raiseDtr().ok());
    EXPECT_EQ(lastAsked(server, "dtr"), "dtr 1");

    // A terminal has no 1.5 stop bits: ser2net does not confirm them.
    const auto refused =
        device->setLineSettings(LineSettings{9600, 5, Parity::None, StopBits::OnePointFive});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("stop bits 1.5"), std::string::npos)
        << refused.error().message;
    EXPECT_EQ(refused.error().message.rfind(server.rfc2217Url(0), 0), 0u);
}

TEST(Ser2net, APseudoTerminalsMissingDtrIsSaid) {
    SKIP_WITHOUT_SER2NET();
    PtyPair pty;
    Ser2netServer server({pty.slavePath()});
    auto device = openOk(server.rfc2217Url(0));
    ASSERT_TRUE(device);
    const auto dtr = device->raiseDtr();
    ASSERT_FALSE(dtr.ok());
    EXPECT_EQ(dtr.error().kind, ErrorKind::NotSupported);
    EXPECT_NE(dtr.error().message.find("no DTR line"), std::string::npos) << dtr.error().message;
}

TEST(Ser2net, ASecondClientIsRefusedSayingWhy) {
    SKIP_WITHOUT_SER2NET();
    PtyPair pty;
    Ser2netServer server({pty.slavePath()});
    auto first = openOk(server.rfc2217Url(0));
    ASSERT_TRUE(first);
    platform::NetSerialPorts ports;
    auto second = ports.open(server.rfc2217Url(0));
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().message.find("Port already in use"), std::string::npos)
        << second.error().message;
    EXPECT_NE(second.error().message.find("max-connections"), std::string::npos);
}

TEST(Ser2net, ServerKilledMidFloodIsAHangUpAndTheUrlOpensAgainOnceItIsBack) {
    SKIP_WITHOUT_SER2NET();
    PtyPair pty;
    Ser2netServer server({pty.slavePath()});
    auto device = openOk(server.rfc2217Url(0));
    ASSERT_TRUE(device);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const Bytes chunk = everyByte(16);
        while (flooding) (void)pty.writeFromPeer(chunk, 200ms);
    });
    std::optional<platform::Error> failure;
    const Bytes first = readFromDevice(*device, std::size_t{64} << 10, 5s, &failure);
    EXPECT_GE(first.size(), 64u * 1024);
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], static_cast<std::uint8_t>(i)) << "byte " << i;
    }
    server.kill();
    (void)readFromDevice(*device, SIZE_MAX, 5s, &failure);
    flooding = false;
    flood.join();
    ASSERT_TRUE(failure.has_value()) << "no hang-up within 5 s";
    EXPECT_EQ(failure->kind, ErrorKind::HungUp) << failure->message;
    device->release();

    platform::NetSerialPorts ports;
    EXPECT_FALSE(ports.open(server.rfc2217Url(0)).ok()) << "nobody listens now";
    server.restart();
    auto again = openOk(server.rfc2217Url(0));
    ASSERT_TRUE(again);
    // What the flood left in the pty comes first; the frame after it.
    const Bytes frame{0x3A, 0x01, 0x00, 0xFF, 0xFF};
    ASSERT_TRUE(pty.writeFromPeer(frame));
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((got.size() < frame.size() ||
            !std::equal(frame.begin(), frame.end(),
                        got.end() - static_cast<std::ptrdiff_t>(frame.size()))) &&
           std::chrono::steady_clock::now() < deadline) {
        const Bytes more = readFromDevice(*again, 1, 1000ms);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_GE(got.size(), frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(),
                           got.end() - static_cast<std::ptrdiff_t>(frame.size())));
}

TEST(Ser2net, ThirtyTwoPortsAtOnceNoByteWrong) {
    SKIP_WITHOUT_SER2NET();
    constexpr std::size_t kPorts = 32;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kPorts; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        paths.push_back(ptys.back()->slavePath());
    }
    Ser2netServer server(paths);
    std::vector<std::shared_ptr<platform::SerialDevice>> devices;
    for (std::size_t i = 0; i < kPorts; ++i) {
        devices.push_back(openOk(server.rfc2217Url(i)));
        ASSERT_TRUE(devices.back());
    }
    // Each line its own pattern both ways, all at once.
    auto pattern = [](std::size_t line, std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 7 + line * 13) ^ (i >> 8));
        return bytes;
    };
    std::vector<std::future<std::size_t>> wrong;
    for (std::size_t i = 0; i < kPorts; ++i) {
        wrong.push_back(std::async(std::launch::async, [&, i] {
            const Bytes in = pattern(i, std::size_t{16} << 10);
            const Bytes out = pattern(i + 100, 512);
            std::thread peer([&] { (void)ptys[i]->writeFromPeer(in); });
            for (const auto b : out) {
                auto w = devices[i]->writeByte(b);
                if (w.ok() && w.value() == platform::WriteOutcome::Pending)
                    (void)devices[i]->completeWrite(5s);
            }
            const Bytes got = readFromDevice(*devices[i], in.size(), 10s);
            const Bytes atPeer = ptys[i]->readAtPeer(out.size(), 10s);
            peer.join();
            std::size_t bad = (got.size() != in.size() ? 1 : 0) + (atPeer.size() != out.size());
            for (std::size_t k = 0; k < std::min(got.size(), in.size()); ++k)
                bad += got[k] != in[k];
            for (std::size_t k = 0; k < std::min(atPeer.size(), out.size()); ++k)
                bad += atPeer[k] != out[k];
            return bad;
        }));
    }
    for (std::size_t i = 0; i < kPorts; ++i) EXPECT_EQ(wrong[i].get(), 0u) << "line " << i;
}

}  // namespace
#endif
