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

#include "contract/pty_far_end.h"
#include "contract/serial_device_contract.h"
#include "platform/win32/dcb_settings.h"
#include "platform/win32/win32_serial_device.h"
#include "platform/win32/win32_text.h"
#include "support/pty_pair.h"

namespace {

using contract::SerialDeviceContract;
using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::LineSettings;
using platform::Parity;
using platform::SerialDevice;
using platform::StopBits;
using testsupport::PtyPair;

// Open handles in the whole process. Tests compare the count before and after, so a handle left
// open by a device shows up as a difference.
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
    // Records the failure and returns null, because a fatal assertion cannot be used in a function
    // that returns a value. Callers therefore assert the pointer before using it.
    std::shared_ptr<SerialDevice> openPort() {
        auto opened = ports.open(pty.slavePath());
        if (!opened) {
            ADD_FAILURE() << "open: " << opened.error().message;
            return nullptr;
        }
        return opened.value();
    }

    // Declared before `ports`, so the pty is destroyed after it.
    PtyPair pty;
    platform::Win32SerialPorts ports;
};

TEST_F(Win32SerialDeviceTest, OpensReleasesAndReopensLeavingNoHandleBehind) {
    auto first = openPort();
    ASSERT_TRUE(first);
    // One open and release come before the baseline, so that handles the process creates once, at
    // first use, are not taken for a leak in the 50 rounds.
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
    // The message has to start with the port's name, followed by a colon and a space.
    EXPECT_EQ(second.error().message.rfind(pty.slavePath() + ": ", 0), 0u)
        << second.error().message;
    EXPECT_NE(second.error().message.find("in use by "), std::string::npos)
        << second.error().message;
    // The same port under its device path is the same port.
    auto byPath = ports.open("\\\\.\\" + pty.slavePath());
    ASSERT_FALSE(byPath);
    EXPECT_EQ(byPath.error().kind, ErrorKind::OsFailure);

    device->release();
    // Opening succeeds now although `device` still exists: the release frees the port, not the end
    // of the object.
    auto again = ports.open(pty.slavePath());
    ASSERT_TRUE(again) << again.error().message;
    again.value()->release();
}

TEST_F(Win32SerialDeviceTest, PutsThePortInRawMode) {
    // Checks the starting state first; without it, the test would also pass on a pty that never
    // had echo switched on.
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
        // Looks from the far end as well, so that lineSettings() cannot pass by merely repeating
        // what it was given.
        const auto termios = pty.peerTermios();
        EXPECT_EQ(termios.ospeed, settings.baudRate);
        EXPECT_EQ(termios.twoStopBits, settings.stopBits == StopBits::Two);
    }

    // The pty can take 9600 baud but neither seven bits nor even parity, so the call fails and the
    // message lists what the device kept.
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
    // A valid setting goes in first, with a baud rate none of the bad ones use. Finding 19200 at
    // the end shows that no refused setting reached the device.
    const LineSettings before{19200, 8, Parity::None, StopBits::One};
    ASSERT_TRUE(device->setLineSettings(before));
    // One impossible value per case: no baud rate, nine data bits, and one and a half stop bits
    // with eight data bits.
    for (const LineSettings bad : {LineSettings{0, 8, Parity::None, StopBits::One},
                                   LineSettings{9600, 9, Parity::None, StopBits::One},
                                   LineSettings{9600, 8, Parity::None, StopBits::OnePointFive}}) {
        auto refused = device->setLineSettings(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::BadArgument) << refused.error().message;
    }
    EXPECT_EQ(pty.peerTermios().ospeed, 19200u);
}

TEST_F(Win32SerialDeviceTest, RaisesDtr) {
    auto device = openPort();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->raiseDtr());  // the aid gives the pty modem lines
}

// The contract every device keeps, on a COM port that Wine maps to a pty, the broker at the far
// end.
contract::PortUnderTest openComPort() {
    auto farEnd = std::make_unique<contract::PtyFarEnd>();
    auto opened = platform::Win32SerialPorts().open(farEnd->portName());
    if (!opened) {
        ADD_FAILURE() << "open: " << opened.error().message;
        return {};
    }
    const std::string name = farEnd->portName();
    return {nullptr, opened.value(), std::move(farEnd), name};
}

// Wine moves bytes through a pty far slower than Linux does.
INSTANTIATE_TEST_SUITE_P(WinePty, SerialDeviceContract,
                         ::testing::Values(contract::ContractBackend{
                             .name = "Win32ComPort",
                             .open = openComPort,
                             .bulkBytes = 256 << 10,
                             .heldResources = handleCount,
                             .blockedProbe = {},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
