// The network port against a server in the test's own process (fake_telnet_server.h): what
// ser2net will not do on cue.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_bytes.h"
#include "fake_telnet_server.h"
#include "platform/net/net_serial_ports.h"
#include "platform/net/telnet_codec.h"

namespace {

using namespace std::chrono_literals;
using nettest::everyByte;
using nettest::FakeTelnetServer;

void writeAll(platform::SerialDevice& device, const nettest::Bytes& bytes) {
    nettest::writeAll(device, bytes, 2s);
}
using nettest::ServerBehaviour;
using platform::ErrorKind;
using platform::LineSettings;
using platform::Parity;
using platform::StopBits;
using Bytes = std::vector<std::uint8_t>;

platform::NetPortOptions shortBounds() {
    platform::NetPortOptions options;
    options.connectBound = 2000ms;
    options.negotiationBound = 300ms;
    options.settingsBound = 300ms;
    options.controlBound = 100ms;
    return options;
}

std::shared_ptr<platform::SerialDevice> openOk(const std::string& url,
                                               platform::NetPortOptions options = shortBounds()) {
    platform::NetSerialPorts ports(options);
    auto opened = ports.open(url);
    EXPECT_TRUE(opened.ok()) << (opened ? "" : opened.error().message);
    return opened ? opened.value() : nullptr;
}

platform::Error openFails(const std::string& url,
                          platform::NetPortOptions options = shortBounds()) {
    platform::NetSerialPorts ports(options);
    auto opened = ports.open(url);
    EXPECT_FALSE(opened.ok()) << url << " opened";
    return opened ? platform::Error{} : opened.error();
}

// Reads what the device has until `count` bytes came or two seconds passed, through its
// waitEvent / clearErrors / read cycle, as the link's watcher does.
Bytes readFromDevice(platform::SerialDevice& device, std::size_t count) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    (void)device.setEventMask(platform::kEventRxChar);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto event = device.waitEvent();
        if (!event) break;
        auto queued = device.clearErrors();
        if (!queued) break;
        std::uint8_t buffer[4096];
        auto n = device.read(buffer, sizeof buffer);
        if (!n) break;
        got.insert(got.end(), buffer, buffer + n.value());
    }
    return got;
}

// GCC 12 warns wrongly about vector::insert of a brace list at -O3: pushed one by one.
void append(Bytes& bytes, std::initializer_list<std::uint8_t> more) {
    for (const auto b : more) bytes.push_back(b);
}

TEST(NetSerialDevice, EveryByteValueBothWaysThroughTelnet) {
    FakeTelnetServer server;
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    writeAll(*device, everyByte());
    EXPECT_EQ(server.received(256, 2s), everyByte()) << "0xFF goes out doubled, comes in once";
    Bytes escaped;
    for (const auto b : everyByte()) platform::telnet::appendData(escaped, b);
    // Split mid-escape across two sends: the decoder keeps its state.
    server.send(Bytes(escaped.begin(), escaped.end() - 1));
    std::this_thread::sleep_for(20ms);
    server.send(Bytes(escaped.end() - 1, escaped.end()));
    EXPECT_EQ(readFromDevice(*device, 256), everyByte());
}

TEST(NetSerialDevice, RawTcpPassesBytesAsTheyAreAndHasNoSettings) {
    ServerBehaviour raw;
    raw.telnet = false;
    FakeTelnetServer server(raw);
    auto device = openOk(server.url("tcp"));
    ASSERT_TRUE(device);
    writeAll(*device, everyByte());
    EXPECT_EQ(server.received(256, 2s), everyByte());
    EXPECT_EQ(server.rawBytesReceived(), 256u) << "nothing but the bytes: no escape, no option";
    server.send(everyByte());
    EXPECT_EQ(readFromDevice(*device, 256), everyByte());
    EXPECT_EQ(device->lineSettings().error().kind, ErrorKind::NotSupported);
    EXPECT_EQ(device->raiseDtr().error().kind, ErrorKind::NotSupported);
    EXPECT_TRUE(device->setLineSettings(LineSettings{}).ok());
    EXPECT_EQ(server.rawBytesReceived(), 256u);
}

TEST(NetSerialDevice, SettingsGoOutTogetherAndAreConfirmed) {
    FakeTelnetServer server;
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    auto current = device->lineSettings();
    ASSERT_TRUE(current.ok()) << current.error().message;
    EXPECT_EQ(current.value(), (LineSettings{19200, 8, Parity::None, StopBits::One}));
    const LineSettings wanted{250000, 7, Parity::Even, StopBits::Two};
    const auto set = device->setLineSettings(wanted);
    ASSERT_TRUE(set.ok()) << set.error().message;
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 8u);
    const std::vector<std::pair<std::uint8_t, std::uint32_t>> last(requests.end() - 4,
                                                                   requests.end());
    EXPECT_EQ(last, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{
                        {1, 250000}, {2, 7}, {3, 3}, {4, 2}}));
    EXPECT_TRUE(device->raiseDtr().ok());
}

TEST(NetSerialDevice, AValueTheServerDidNotKeepIsRefusedNamingBoth) {
    ServerBehaviour stubborn;
    stubborn.keepBaud = 9600;
    FakeTelnetServer server(stubborn);
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    const auto set = device->setLineSettings(LineSettings{250000, 8, Parity::None, StopBits::One});
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().kind, ErrorKind::NotSupported);
    EXPECT_NE(set.error().message.find("kept baud rate 9600 when asked for baud rate 250000"),
              std::string::npos)
        << set.error().message;
    EXPECT_EQ(set.error().message.rfind(server.url(), 0), 0u) << set.error().message;
}

TEST(NetSerialDevice, UnansweredSettingsAndDtrEndAtTheirBound) {
    ServerBehaviour silent;
    silent.answerSettings = false;
    silent.answerDtr = false;
    FakeTelnetServer server(silent);
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    const auto set = device->setLineSettings(LineSettings{});
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().kind, ErrorKind::TimedOut);
    EXPECT_NE(set.error().message.find("did not confirm baud rate 9600"), std::string::npos)
        << set.error().message;
    const auto dtr = device->raiseDtr();
    EXPECT_EQ(dtr.error().kind, ErrorKind::NotSupported);
    EXPECT_NE(dtr.error().message.find("DTR"), std::string::npos);
    // Still a working line.
    writeAll(*device, {1, 2, 3});
    EXPECT_EQ(server.received(3, 2s), (Bytes{1, 2, 3}));
}

TEST(NetSerialDevice, LateAnswersWithinTheBoundAreTaken) {
    ServerBehaviour slow;
    slow.answerDelay = 30ms;
    FakeTelnetServer server(slow);
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    const auto set = device->setLineSettings(LineSettings{115200, 8, Parity::Odd, StopBits::One});
    EXPECT_TRUE(set.ok()) << set.error().message;
}

TEST(NetSerialDevice, OpenSaysWhyAndWhatToDo) {
    // A port nobody listens on: the server's own port once it is gone.
    std::string refusedUrl;
    {
        FakeTelnetServer gone;
        refusedUrl = gone.url();
    }
    const auto refused = openFails(refusedUrl);
    EXPECT_EQ(refused.message, refusedUrl +
                                   ": connection refused; is ser2net running there and listening "
                                   "on that port?");

    ServerBehaviour noComPort;
    noComPort.refuseComPort = true;
    FakeTelnetServer plainTelnet(noComPort);
    const auto telnetOnly = openFails(plainTelnet.url());
    EXPECT_EQ(telnetOnly.kind, ErrorKind::NotSupported);
    EXPECT_NE(telnetOnly.message.find("telnet(rfc2217)"), std::string::npos) << telnetOnly.message;

    ServerBehaviour raw;
    raw.telnet = false;
    FakeTelnetServer rawServer(raw);
    const auto noTelnet = openFails(rawServer.url());
    EXPECT_EQ(noTelnet.kind, ErrorKind::TimedOut);
    EXPECT_NE(noTelnet.message.find("tcp://127.0.0.1:" + std::to_string(rawServer.port())),
              std::string::npos)
        << noTelnet.message;

    const auto badName = openFails("rfc2217://127.0.0.1:70000");
    EXPECT_EQ(badName.kind, ErrorKind::BadArgument);
}

TEST(NetSerialDevice, AServerThatClosesAtOnceIsTakenForAPortInUse) {
    for (const bool telnet : {true, false}) {
        ServerBehaviour busy;
        busy.telnet = telnet;
        busy.sayAndClose = "Port already in use\r\n";
        FakeTelnetServer server(busy);
        const auto error = openFails(server.url(telnet ? "rfc2217" : "tcp"));
        EXPECT_NE(error.message.find("closed the connection at once (it said \"Port already in "
                                     "use\")"),
                  std::string::npos)
            << error.message;
        EXPECT_NE(error.message.find("max-connections"), std::string::npos) << error.message;
    }
}

TEST(NetSerialDevice, ServerClosingMidFrameIsAHangUpAfterTheLastByte) {
    for (const bool reset : {false, true}) {
        FakeTelnetServer server;
        auto device = openOk(server.url());
        ASSERT_TRUE(device);
        server.send({0x10, 0x20, platform::telnet::kIac});  // a frame torn mid-escape
        if (!reset) {
            EXPECT_EQ(readFromDevice(*device, 2), (Bytes{0x10, 0x20}));
        }
        server.closeClient(reset);
        (void)device->setEventMask(platform::kEventRxChar);
        auto event = device->waitEvent();
        ASSERT_TRUE(event.ok());
        EXPECT_EQ(event.value(), platform::kEventRxChar);
        EXPECT_GE(device->clearErrors().value(), 1u);
        std::uint8_t buffer[16];
        auto n = device->read(buffer, sizeof buffer);
        if (reset && n.ok()) n = device->read(buffer, sizeof buffer);  // the bytes, if they came
        ASSERT_FALSE(n.ok());
        EXPECT_EQ(n.error().kind, ErrorKind::HungUp) << n.error().message;
        EXPECT_EQ(n.error().message.rfind(server.url(), 0), 0u) << n.error().message;
        EXPECT_EQ(device->waitEvent().value(), platform::kEventRxChar) << "no spin, no block";
        EXPECT_FALSE(device->writeByte(1).ok());
    }
}

TEST(NetSerialDevice, HostileTelnetCannotGrowMemoryOrStopTheLine) {
    FakeTelnetServer server;
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    namespace tn = platform::telnet;
    // A block that never ends...
    Bytes hostile((std::size_t{4} << 20) + 4, 0x41);
    hostile[0] = tn::kIac;
    hostile[1] = tn::kSb;
    hostile[2] = tn::kComPortOption;
    hostile[3] = 101;
    append(hostile, {tn::kIac, tn::kSe});  // ...until here
    for (int round = 0; round < 8; ++round) {
        for (int option = 0; option < 256; ++option) {
            for (const std::uint8_t verb : {tn::kWill, tn::kDo, tn::kWont, tn::kDont})
                tn::appendCommand(hostile, verb, static_cast<std::uint8_t>(option));
        }
    }
    append(hostile, {tn::kIac, 7, tn::kIac, tn::kSe, 0x55});  // garbage, then data
    std::thread flood([&] { server.send(hostile); });
    EXPECT_EQ(readFromDevice(*device, 1), (Bytes{0x55}));
    flood.join();
    // The answers to all that stay few; the line still works both ways.
    const std::size_t before = server.rawBytesReceived();
    EXPECT_LT(before, 8u * 1024);
    writeAll(*device, {0xAA});
    EXPECT_EQ(server.received(1, 2s).back(), 0xAA);
}

TEST(NetSerialDevice, PurgeDropsWhatArrivedBeforeItEvenUnreadAndAsksTheServerToo) {
    FakeTelnetServer server;
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    server.send({1, 2, 3});
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(device->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear).ok());
    EXPECT_EQ(device->clearErrors().value(), 0u);
    // What comes after is the line's again.
    server.send({4, 5});
    EXPECT_EQ(readFromDevice(*device, 2), (Bytes{4, 5}));
    auto requests = server.requests();
    for (int i = 0; i < 200 && requests.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        requests = server.requests();
    }
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), (std::pair<std::uint8_t, std::uint32_t>{12, 1}));
}

TEST(NetSerialDevice, ReleaseWakesABlockedWaitAndEndsEveryCall) {
    FakeTelnetServer server;
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    (void)device->setEventMask(platform::kEventRxChar);
    auto waiting = std::async(std::launch::async, [&] { return device->waitEvent(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "waits while nothing comes";
    device->release();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get().error().kind, ErrorKind::Released);
    EXPECT_EQ(device->writeByte(1).error().kind, ErrorKind::Released);
    EXPECT_EQ(device->read(nullptr, 1).error().kind, ErrorKind::Released);
    device->release();
}

TEST(NetSerialDevice, MaskChangeCompletesAWaitWithNothing) {
    FakeTelnetServer server;
    auto device = openOk(server.url());
    ASSERT_TRUE(device);
    (void)device->setEventMask(platform::kEventRxChar);
    auto waiting = std::async(std::launch::async, [&] { return device->waitEvent(); });
    std::this_thread::sleep_for(20ms);
    (void)device->setEventMask(0);
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get().value(), 0u);
}

TEST(NetSerialDevice, AFullSocketLeavesAWritePendingUntilItsBound) {
    ServerBehaviour deaf;
    deaf.readNothing = true;
    deaf.telnet = false;
    FakeTelnetServer server(deaf);
    auto options = shortBounds();
    options.socketBufferBytes = 4096;
    auto device = openOk(server.url("tcp"), options);
    ASSERT_TRUE(device);
    // The kernel finds room now and then as it packs what the server left unread: fill until
    // a pending byte stays pending for the bound.
    std::optional<platform::Status> timedOut;
    for (int i = 0; i < (1 << 22) && !timedOut; ++i) {
        auto w = device->writeByte(0x5A);
        ASSERT_TRUE(w.ok()) << w.error().message;
        if (w.value() == platform::WriteOutcome::Pending) {
            auto completed = device->completeWrite(20ms);
            if (!completed) timedOut = completed;
        }
    }
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->error().kind, ErrorKind::TimedOut) << timedOut->error().message;
    // A write still waiting ends at once with the release.
    for (int i = 0; i < (1 << 22); ++i) {
        auto w = device->writeByte(0x5A);
        ASSERT_TRUE(w.ok()) << w.error().message;
        if (w.value() != platform::WriteOutcome::Pending) continue;
        auto completing =
            std::async(std::launch::async, [&] { return device->completeWrite(10s); });
        if (completing.wait_for(20ms) == std::future_status::ready) {
            ASSERT_TRUE(completing.get().ok());
            continue;
        }
        device->release();
        ASSERT_EQ(completing.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(completing.get().error().kind, ErrorKind::Released);
        return;
    }
    FAIL() << "no write stayed pending";
}

TEST(NetSerialPorts, OwnsTheTwoSchemesAndNamesTheUrl) {
    platform::NetSerialPorts ports;
    EXPECT_TRUE(ports.owns("rfc2217://rack1:7001"));
    EXPECT_TRUE(ports.owns("TCP://rack1:7001"));
    EXPECT_TRUE(ports.owns("tcp://bad"));  // refused by the network ports, never a path
    EXPECT_FALSE(ports.owns("/dev/ttyUSB0"));
    EXPECT_FALSE(ports.owns("COM3"));
    EXPECT_EQ(ports.systemDevicePath("RFC2217://rack1:7001"), "rfc2217://rack1:7001");
}

// What the session asks of the backend without opening: whether a port has line settings,
// and, for the reopen, whether its server answers again (nothing sent).
TEST(NetSerialPorts, SaysWhatItsPortsCarryAndWhetherTheirServerAnswers) {
    platform::NetSerialPorts ports;
    EXPECT_TRUE(ports.carriesLineSettings("rfc2217://rack1:7001"));
    EXPECT_FALSE(ports.carriesLineSettings("tcp://rack1:7002"));
    EXPECT_TRUE(ports.answersWhenAsked("tcp://rack1:7002"));
    EXPECT_FALSE(ports.answersWhenAsked("COM3"));
    std::string url;
    {
        FakeTelnetServer server;
        url = server.url("tcp");
        EXPECT_TRUE(ports.answers(url, std::chrono::milliseconds(500)));
        EXPECT_EQ(server.rawBytesReceived(), 0u) << "nothing is sent to a server asked";
    }
    // Gone: refused at once, well within the bound.
    EXPECT_FALSE(ports.answers(url, std::chrono::milliseconds(500)));
    EXPECT_FALSE(ports.answers("tcp://rack1", std::chrono::milliseconds(500))) << "no port";
}

}  // namespace
