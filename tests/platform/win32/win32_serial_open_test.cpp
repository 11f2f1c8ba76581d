// What a typed name opens on Windows, and why a name that opens nothing is refused: the
// reason starts with the name as typed, as the operator sees it in the failure's notice.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/com_port_name.h"
#include "platform/win32/win32_serial_device.h"
#include "support/pty_pair.h"

namespace {

using platform::ErrorKind;

struct NameCase {
    const char* name;
    std::string typed;
    std::string devicePath;
};

class ComDevicePath : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComDevicePath, IsWhatCreateFileOpens) {
    EXPECT_EQ(platform::comDevicePath(GetParam().typed), GetParam().devicePath);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComDevicePath,
    ::testing::Values(NameCase{"Com3", "COM3", "\\\\.\\COM3"},
                      NameCase{"Com10NeedsThePrefix", "COM10", "\\\\.\\COM10"},
                      NameCase{"LowerCase", "com4", "\\\\.\\com4"},
                      NameCase{"DevicePathAsItIs", "\\\\.\\COM12", "\\\\.\\COM12"},
                      NameCase{"OtherDriverName", "CNCA0", "\\\\.\\CNCA0"},
                      NameCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

struct ListedCase {
    const char* name;
    std::string typed;
    std::string listed;
};

class ComListedName : public ::testing::TestWithParam<ListedCase> {};

// What the transcript shows, the capture's file is named after and the reopen waits for in
// the port list: Windows' own name of the port, never a Linux device path.
TEST_P(ComListedName, IsThePortAsWindowsListsIt) {
    EXPECT_EQ(platform::comListedName(GetParam().typed), GetParam().listed);
    EXPECT_EQ(platform::Win32SerialPorts().systemDevicePath(GetParam().typed), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComListedName,
    ::testing::Values(ListedCase{"Com3", "COM3", "COM3"}, ListedCase{"Com10", "COM10", "COM10"},
                      ListedCase{"LowerCase", "com4", "COM4"},
                      ListedCase{"DevicePath", "\\\\.\\COM12", "COM12"},
                      ListedCase{"DevicePathLowerCase", "\\\\.\\com12", "COM12"},
                      ListedCase{"OtherDriverName", "CNCA0", "CNCA0"},
                      ListedCase{"ComWithoutNumber", "com", "com"},
                      ListedCase{"ComAndLetters", "comX1", "comX1"}, ListedCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ListedCase>& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    std::string typed;
    ErrorKind kind;
    std::string reason;  // what the message says after "<typed>: "
};

class Win32SerialOpen : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Win32SerialOpen, RefusesSayingWhy) {
    const auto& c = GetParam();
    platform::Win32SerialPorts ports;
    auto opened = ports.open(c.typed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.kind);
    const std::string& message = opened.error().message;
    if (c.kind != ErrorKind::BadArgument) {
        EXPECT_EQ(message.rfind(c.typed + ": ", 0), 0u) << message;
    }
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32SerialOpen,
    ::testing::Values(
        RefusalCase{"Empty", "", ErrorKind::BadArgument, "no serial device name given"},
        RefusalCase{"HoldsNul", std::string("COM1\0COM2", 9), ErrorKind::BadArgument,
                    "COM1\\0COM2: a port name cannot contain a NUL character"},
        // COM250 is no port of the test's Wine prefix.
        RefusalCase{"NoSuchPort", "COM250", ErrorKind::OsFailure, ""},
        RefusalCase{"AFile", "C:\\windows\\win.ini", ErrorKind::OsFailure, "not a serial device"},
        RefusalCase{"AFolder", "C:\\windows", ErrorKind::OsFailure, "not a serial device"},
        RefusalCase{"TheNulDevice", "NUL", ErrorKind::OsFailure, "not a serial device"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// From COM10 on a port opens only by its device path; the names the tests get from the broker
// are all such (COM10 and up), and both spellings open the same port.
TEST(Win32SerialOpenNames, APortOpensByItsNameAndByItsDevicePath) {
    testsupport::PtyPair pty;
    platform::Win32SerialPorts ports;
    for (const std::string& name : {pty.slavePath(), "\\\\.\\" + pty.slavePath()}) {
        auto opened = ports.open(name);
        ASSERT_TRUE(opened) << name << ": " << opened.error().message;
        opened.value()->release();
    }
}

}  // namespace
