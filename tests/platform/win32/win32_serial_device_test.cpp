// The Win32 serial device against COM ports that Wine maps to pseudo-terminals: the port is
// the pty's slave, the far end of the line its master, played by tests/wine/pty_broker.py
// (support/pty_pair.h). Wine passes the overlapped calls through to the pty; the modem-line aid
// preloaded into Wine makes it treat a pty as a port with its lines up (tests/wine/README.md).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "platform/win32/dcb_settings.h"
#include "platform/win32/win32_serial_device.h"
#include "platform/win32/win32_text.h"
#include "support/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::LineSettings;
using platform::Parity;
using platform::SerialDevice;
using platform::StopBits;
using platform::WriteOutcome;
using testsupport::PtyPair;

constexpr auto kGuard = 10s;

int handleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

// Linux's termios bits, as the broker reports the pty's settings.
constexpr std::uint32_t kIcanon = 0x2, kEcho = 0x8;
constexpr std::uint32_t kIxon = 0x400, kIxoff = 0x1000;

class Win32SerialDeviceTest : public ::testing::Test {
  protected:
    std::shared_ptr<SerialDevice> openPort() {
        auto opened = ports.open(pty.slavePath());
        if (!opened) {
            ADD_FAILURE() << "open: " << opened.error().message;
            return nullptr;
        }
        return opened.value();
    }

    // Waits for a call made on another thread. When it does not return, hangs the line up
    // and releases the device (either must wake it), so the test fails instead of hanging.
    template <typename T>
    std::optional<T> finish(std::future<T>& call, SerialDevice& device,
                            std::chrono::seconds bound = kGuard) {
        if (call.wait_for(bound) == std::future_status::ready) return call.get();
        ADD_FAILURE() << "the call did not return";
        pty.closeMaster();
        device.release();
        call.wait();
        return std::nullopt;
    }

    // Reads `count` bytes the way the link does: wait, ask how much, read that much.
    std::vector<std::uint8_t> receive(SerialDevice& device, std::size_t count) {
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> buffer;
        while (got.size() < count) {
            auto event = device.waitEvent();
            if (!event) break;
            if ((event.value() & platform::kEventRxChar) == 0) continue;
            auto queued = device.clearErrors();
            if (!queued) break;
            buffer.resize(std::max<std::uint32_t>(queued.value(), 1));
            auto n = device.read(buffer.data(), buffer.size());
            if (!n) break;
            got.insert(got.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(n.value()));
        }
        return got;
    }

    // Fills the line until a byte written stays pending: the far end reads nothing. The bytes
    // it holds, in order, are in `taken`.
    bool fillTheLine(SerialDevice& device, std::vector<std::uint8_t>* taken = nullptr) {
        const std::size_t filled = pty.fillTowardsPeer();
        if (taken) taken->assign(filled, 0x55);
        for (int i = 0; i < (1 << 20); ++i) {
            const auto byte = static_cast<std::uint8_t>(i % 251);
            auto written = device.writeByte(byte);
            if (!written) {
                ADD_FAILURE() << written.error().message;
                return false;
            }
            if (written.value() == WriteOutcome::Pending) return true;
            if (taken) taken->push_back(byte);
        }
        return false;
    }

    PtyPair pty;
    platform::Win32SerialPorts ports;
};

TEST_F(Win32SerialDeviceTest, OpensReleasesAndReopensLeavingNoHandleBehind) {
    auto first = openPort();
    ASSERT_TRUE(first);
    first->release();
    const int baseline = handleCount();
    for (int i = 0; i < 50; ++i) {
        auto device = openPort();
        ASSERT_TRUE(device) << i;
        ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
        device->release();
    }
    EXPECT_EQ(handleCount(), baseline);
}

TEST_F(Win32SerialDeviceTest, HoldsThePortForItselfUntilReleased) {
    auto device = openPort();
    ASSERT_TRUE(device);
    auto second = ports.open(pty.slavePath());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::OsFailure);
    EXPECT_EQ(second.error().message.rfind(pty.slavePath() + ": ", 0), 0u)
        << second.error().message;
    EXPECT_NE(second.error().message.find("in use by "), std::string::npos)
        << second.error().message;
    // The same port under its device path is the same port.
    auto byPath = ports.open("\\\\.\\" + pty.slavePath());
    ASSERT_FALSE(byPath);
    EXPECT_EQ(byPath.error().kind, ErrorKind::OsFailure);

    device->release();
    auto again = ports.open(pty.slavePath());
    ASSERT_TRUE(again) << again.error().message;
    again.value()->release();
}

TEST_F(Win32SerialDeviceTest, PutsThePortInRawMode) {
    ASSERT_NE(pty.peerTermios().lflag & kEcho, 0u) << "a new pty starts out cooked";
    auto device = openPort();
    ASSERT_TRUE(device);
    EXPECT_EQ(pty.peerTermios().lflag & (kIcanon | kEcho), 0u);
}

// Mended: the six fields were rewritten at open with an open failure of its own, and the two
// systems differed on XON/XOFF. Now what a binary frame needs, and nothing else, as on Linux.
TEST(MakeRaw, ChangesOnlyWhatWouldAlterTheBytes) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 250000;
    dcb.ByteSize = 7;
    dcb.Parity = ODDPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fBinary = FALSE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fNull = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fParity = TRUE;
    dcb.XonChar = 0x11;
    dcb.ErrorChar = '?';
    DCB expected = dcb;
    platform::makeRaw(dcb);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fNull);
    EXPECT_FALSE(dcb.fErrorChar);
    EXPECT_FALSE(dcb.fAbortOnError);
    // Everything else as the device reported it: hardware flow control and the modem lines
    // are the module's to rely on.
    expected.fBinary = TRUE;
    expected.fOutX = expected.fInX = expected.fNull = expected.fErrorChar = FALSE;
    expected.fAbortOnError = FALSE;
    EXPECT_EQ(std::memcmp(&dcb, &expected, sizeof dcb), 0);
}

// XON/XOFF that a program before left on the line is off once the line settings are applied,
// in both directions, as on Linux.
TEST_F(Win32SerialDeviceTest, TheLineSettingsLeaveNoXonXoff) {
    {
        const HANDLE handle = CreateFileW(platform::toWide("\\\\.\\" + pty.slavePath()).c_str(),
                                          GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(handle, &dcb));
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        ASSERT_TRUE(SetCommState(handle, &dcb));
        CloseHandle(handle);
    }
    ASSERT_EQ(pty.peerTermios().iflag & (kIxon | kIxoff), kIxon | kIxoff) << "the fixture";
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->setLineSettings({9600, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(pty.peerTermios().iflag & (kIxon | kIxoff), 0u);
}

// A pty keeps baud rate and stop bits but has no byte size or parity: what it cannot keep is
// reported, read back from the device, not assumed.
TEST_F(Win32SerialDeviceTest, AppliesTheSettingsOrSaysWhatTheDeviceKept) {
    auto device = openPort();
    ASSERT_TRUE(device);
    for (const LineSettings settings : {LineSettings{115200, 8, Parity::None, StopBits::One},
                                        LineSettings{9600, 8, Parity::None, StopBits::Two}}) {
        SCOPED_TRACE(platform::describe(settings));
        ASSERT_TRUE(device->setLineSettings(settings));
        auto applied = device->lineSettings();
        ASSERT_TRUE(applied);
        EXPECT_EQ(applied.value(), settings);
        const auto termios = pty.peerTermios();
        EXPECT_EQ(termios.ospeed, settings.baudRate);
        EXPECT_EQ(termios.twoStopBits, settings.stopBits == StopBits::Two);
    }

    const LineSettings sevenEven{9600, 7, Parity::Even, StopBits::One};
    auto refused = device->setLineSettings(sevenEven);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::NotSupported);
    EXPECT_NE(refused.error().message.find("kept 9600 baud, 8 data bits, no parity"),
              std::string::npos)
        << refused.error().message;
}

TEST_F(Win32SerialDeviceTest, RefusesImpossibleSettingsBeforeTouchingTheDevice) {
    auto device = openPort();
    ASSERT_TRUE(device);
    const LineSettings before{19200, 8, Parity::None, StopBits::One};
    ASSERT_TRUE(device->setLineSettings(before));
    for (const LineSettings bad : {LineSettings{0, 8, Parity::None, StopBits::One},
                                   LineSettings{9600, 9, Parity::None, StopBits::One},
                                   LineSettings{9600, 8, Parity::None, StopBits::OnePointFive}}) {
        auto refused = device->setLineSettings(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::BadArgument) << refused.error().message;
    }
    EXPECT_EQ(pty.peerTermios().ospeed, 19200u);
}

TEST_F(Win32SerialDeviceTest, AnswersWhatTheLinkAsksOfItAtOpen) {
    auto device = openPort();
    ASSERT_TRUE(device);
    platform::CommTimeouts atOnce;
    atOnce.readInterval = platform::CommTimeouts::kMaxTimeout;
    EXPECT_TRUE(device->setTimeouts(atOnce));
    EXPECT_TRUE(device->setQueueSizes(4096, 4096));
    EXPECT_TRUE(device->raiseDtr());  // the aid gives the pty modem lines
    EXPECT_TRUE(device->purge(platform::kPurgeTxClear | platform::kPurgeRxClear));
}

TEST_F(Win32SerialDeviceTest, AByteWrittenArrivesAtTheFarEnd) {
    auto device = openPort();
    ASSERT_TRUE(device);
    std::vector<std::uint8_t> sent;
    for (std::uint8_t byte : {0x3A, 0x71, 0x00, 0xFF}) {
        auto written = device->writeByte(byte);
        ASSERT_TRUE(written);
        if (written.value() == WriteOutcome::Pending) {
            ASSERT_TRUE(device->completeWrite(5s));
        }
        sent.push_back(byte);
    }
    EXPECT_EQ(pty.readAtPeer(sent.size(), 5s), sent);
}

TEST_F(Win32SerialDeviceTest, WaitEventWakesForInputAndAgainWhileBytesAreQueued) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    auto waiter = std::async(std::launch::async, [&] { return device->waitEvent(); });
    std::this_thread::sleep_for(200ms);  // mostly inside WaitCommEvent by now
    ASSERT_TRUE(pty.writeFromPeer({0x42, 0x43}));
    auto event = finish(waiter, *device);
    ASSERT_TRUE(event && event->ok());
    EXPECT_EQ(event->value(), platform::kEventRxChar);

    // Windows reports arrivals, not what is queued; the device answers for what is queued.
    auto again = device->waitEvent();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), platform::kEventRxChar);
    auto queued = device->clearErrors();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued.value(), 2u);
    std::uint8_t buffer[16];
    auto n = device->read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    ASSERT_EQ(n.value(), 2u);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[1], 0x43);
}

// setEventMask and purge both complete a waiting waitEvent() with 0. The wake-up is
// repeated until the waiter answers, so it does not matter when the thread got there.
TEST_F(Win32SerialDeviceTest, WaitEventAnswersZeroOnMaskChangeAndPurge) {
    auto device = openPort();
    ASSERT_TRUE(device);
    const std::pair<const char*, std::function<platform::Status()>> wakers[] = {
        {"setEventMask", [&] { return device->setEventMask(platform::kEventRxChar); }},
        {"setEventMask(0)", [&] { return device->setEventMask(0); }},
        {"purge", [&] { return device->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear); }},
    };
    for (const auto& [name, wake] : wakers) {
        ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
        auto waiter = std::async(std::launch::async, [&] { return device->waitEvent(); });
        std::this_thread::sleep_for(100ms);
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (waiter.wait_for(20ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(wake()) << name;
        }
        auto event = finish(waiter, *device, 0s);
        ASSERT_TRUE(event && event->ok()) << name;
        EXPECT_EQ(event->value(), 0u) << name;
    }
    // The waits ended by the device itself leave it working.
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    ASSERT_TRUE(pty.writeFromPeer({7}));
    EXPECT_EQ(receive(*device, 1), std::vector<std::uint8_t>{7});
}

TEST_F(Win32SerialDeviceTest, ReleaseWakesAWaiterAndClosesOnlyAfterIt) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    auto waiter = std::async(std::launch::async, [&] { return device->waitEvent(); });
    std::this_thread::sleep_for(200ms);  // mostly inside WaitCommEvent by now

    device->release();
    auto event = finish(waiter, *device);
    ASSERT_TRUE(event);
    ASSERT_FALSE(event->ok());
    EXPECT_EQ(event->error().kind, ErrorKind::Released);
    // The handle is closed: the port opens again.
    auto again = ports.open(pty.slavePath());
    ASSERT_TRUE(again) << again.error().message;
    again.value()->release();
}

TEST_F(Win32SerialDeviceTest, ReleaseEndsABlockedWrite) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(fillTheLine(*device));
    auto writer = std::async(std::launch::async, [&] { return device->completeWrite(1h); });
    std::this_thread::sleep_for(200ms);
    device->release();
    auto status = finish(writer, *device);
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->ok());
    EXPECT_EQ(status->error().kind, ErrorKind::Released);
}

TEST_F(Win32SerialDeviceTest, AWriteLeftPendingEndsWithTheRelease) {
    const int baseline = handleCount();
    {
        auto device = openPort();
        ASSERT_TRUE(device);
        ASSERT_TRUE(fillTheLine(*device));
        device->release();  // nobody completes the write: the release finishes it
    }
    EXPECT_EQ(handleCount(), baseline);
}

TEST_F(Win32SerialDeviceTest, EveryCallFailsReleasedAfterRelease) {
    auto device = openPort();
    ASSERT_TRUE(device);
    device->release();
    std::uint8_t buffer[4];
    const std::pair<const char*, std::function<platform::Status()>> calls[] = {
        {"setTimeouts", [&] { return device->setTimeouts({}); }},
        {"setQueueSizes", [&] { return device->setQueueSizes(1, 1); }},
        {"lineSettings", [&] { return device->lineSettings().status(); }},
        {"setLineSettings", [&] { return device->setLineSettings({}); }},
        {"setEventMask", [&] { return device->setEventMask(platform::kEventRxChar); }},
        {"waitEvent", [&] { return device->waitEvent().status(); }},
        {"clearErrors", [&] { return device->clearErrors().status(); }},
        {"purge", [&] { return device->purge(platform::kPurgeRxClear); }},
        {"raiseDtr", [&] { return device->raiseDtr(); }},
        {"read", [&] { return device->read(buffer, sizeof buffer).status(); }},
        {"writeByte", [&] { return device->writeByte(1).status(); }},
        {"completeWrite", [&] { return device->completeWrite(1s); }},
    };
    for (const auto& [name, call] : calls) {
        auto status = call();
        ASSERT_FALSE(status) << name;
        EXPECT_EQ(status.error().kind, ErrorKind::Released) << name;
    }
}

TEST_F(Win32SerialDeviceTest, CarriesRandomBytesExactly) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    std::vector<std::uint8_t> data(256 << 10);
    std::mt19937 random(20240611);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());

    auto peer = std::async(std::launch::async, [&] { return pty.writeFromPeer(data, 60s); });
    auto reader = std::async(std::launch::async, [&] { return receive(*device, data.size()); });
    auto got = finish(reader, *device, 60s);
    EXPECT_TRUE(peer.get());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), data.size());
    EXPECT_TRUE(*got == data);
}

TEST_F(Win32SerialDeviceTest, PurgeDiscardsQueuedInput) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(pty.writeFromPeer(std::vector<std::uint8_t>(10, 0x7E)));
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    std::uint32_t queued = 0;
    while (queued < 10 && std::chrono::steady_clock::now() < deadline) {
        auto count = device->clearErrors();
        ASSERT_TRUE(count);
        queued = count.value();
    }
    ASSERT_EQ(queued, 10u);

    ASSERT_TRUE(device->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear));
    auto after = device->clearErrors();
    ASSERT_TRUE(after);
    EXPECT_EQ(after.value(), 0u);
    std::uint8_t buffer[16];
    auto n = device->read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(n.value(), 0u);
}

TEST_F(Win32SerialDeviceTest, CompleteWriteFinishesOrDropsThePendingByte) {
    auto device = openPort();
    ASSERT_TRUE(device);
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(fillTheLine(*device, &expected));

    // Nobody reads at the far end: the byte is dropped, not sent later.
    auto timedOut = device->completeWrite(10ms);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, ErrorKind::TimedOut);
    EXPECT_TRUE(device->completeWrite(0ms)) << "nothing is pending any more";

    const std::uint8_t last = 0xFF;  // never among the counted bytes
    auto written = device->writeByte(last);
    ASSERT_TRUE(written);
    expected.push_back(last);
    auto peer =
        std::async(std::launch::async, [&] { return pty.readAtPeer(expected.size(), 30s); });
    if (written.value() == WriteOutcome::Pending) {
        EXPECT_TRUE(device->completeWrite(30s));
    }
    auto got = finish(peer, *device, 30s);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), expected.size());
    EXPECT_TRUE(*got == expected);
}

TEST_F(Win32SerialDeviceTest, PurgeDropsAPendingWrite) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(fillTheLine(*device));
    ASSERT_TRUE(device->purge(platform::kPurgeTxAbort | platform::kPurgeTxClear));
    EXPECT_TRUE(device->completeWrite(0ms)) << "the purged byte is gone, not pending";
    auto next = device->writeByte(1);
    ASSERT_TRUE(next) << next.error().message;
}

TEST_F(Win32SerialDeviceTest, AHungUpLineWakesTheWaiterAndFailsReadsAndWrites) {
    auto device = openPort();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    auto waiter = std::async(std::launch::async, [&] { return device->waitEvent(); });
    std::this_thread::sleep_for(200ms);  // mostly inside WaitCommEvent by now
    pty.closeMaster();
    auto event = finish(waiter, *device);
    ASSERT_TRUE(event && event->ok()) << event->error().message;
    EXPECT_EQ(event->value(), platform::kEventRxChar);

    auto queued = device->clearErrors();
    ASSERT_TRUE(queued);
    EXPECT_GE(queued.value(), 1u);
    std::uint8_t buffer[16];
    auto n = device->read(buffer, sizeof buffer);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().kind, ErrorKind::HungUp);
    EXPECT_EQ(n.error().message.rfind(pty.slavePath() + ": ", 0), 0u) << n.error().message;

    // Each wait answers at once rather than spinning inside.
    auto second = std::async(std::launch::async, [&] { return device->waitEvent(); });
    auto again = finish(second, *device);
    ASSERT_TRUE(again && again->ok());
    EXPECT_EQ(again->value(), platform::kEventRxChar);

    auto written = device->writeByte(1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::HungUp);
}

}  // namespace
