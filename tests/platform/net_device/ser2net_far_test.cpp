// The network port against a ser2net that someone else started, in front of a line that echoes
// every byte: how the Windows build, under Wine, meets the Linux ser2net
// (tests/wine/ser2net_under_wine.sh starts it and names its accepters in KX_SER2NET_RFC2217 and
// KX_SER2NET_TCP). Skipped without them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "device_bytes.h"
#include "platform/net/net_serial_ports.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using nettest::nineFrames;

// What comes back, up to `count` bytes or two seconds, as the link's watcher reads it.
Bytes echoOf(platform::SerialDevice& device, std::size_t count) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto event = device.waitEvent();
        if (!event) break;
        (void)device.clearErrors();
        std::uint8_t buffer[4096];
        auto n = device.read(buffer, sizeof buffer);
        if (!n) break;
        got.insert(got.end(), buffer, buffer + n.value());
    }
    return got;
}

TEST(Ser2netElsewhere, NineFramesComeBackByteExactThroughBothSchemes) {
    const char* rfc = std::getenv("KX_SER2NET_RFC2217");
    const char* tcp = std::getenv("KX_SER2NET_TCP");
    if (rfc == nullptr || tcp == nullptr) GTEST_SKIP() << "no ser2net named (KX_SER2NET_RFC2217)";
    platform::NetSerialPorts ports;
    for (const std::string& url : {std::string(rfc), std::string(tcp)}) {
        SCOPED_TRACE(url);
        auto opened = ports.open(url);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        auto device = opened.value();
        if (url.rfind("rfc2217", 0) == 0) {
            const auto set = device->setLineSettings(
                {115200, 8, platform::Parity::None, platform::StopBits::One});
            ASSERT_TRUE(set.ok()) << set.error().message;
        }
        ASSERT_TRUE(device->setEventMask(platform::kEventRxChar).ok());
        for (const Bytes& frame : nineFrames()) {
            for (const auto b : frame) {
                auto w = device->writeByte(b);
                ASSERT_TRUE(w.ok()) << w.error().message;
                if (w.value() == platform::WriteOutcome::Pending) {
                    ASSERT_TRUE(device->completeWrite(5s).ok());
                }
            }
            EXPECT_EQ(echoOf(*device, frame.size()), frame);
        }
        device->release();
        // ser2net lets the line go a moment after its client left.
        std::this_thread::sleep_for(200ms);
    }
}

}  // namespace
