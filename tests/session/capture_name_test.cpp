// The capture's suggested file name: the device it records, in a name every system takes.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "session/capture_name.h"

namespace session {
namespace {

struct NameCase {
    const char* devicePath;
    const char* expected;
};

class CaptureName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CaptureName, KeepsTheDeviceInAFileNameWindowsTakes) {
    const NameCase& c = GetParam();
    EXPECT_EQ(captureDeviceName(QString::fromUtf8(c.devicePath)).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureName,
    ::testing::Values(
        // Below /dev: the path there, slashes dropped (a pseudo-terminal keeps its "pts").
        NameCase{"/dev/ttyUSB0", "ttyUSB0"}, NameCase{"/dev/pts/4", "pts4"},
        NameCase{"/dev/ttyS2", "ttyS2"},
        NameCase{"/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0",
                 "serialby-idusb-FTDI_A50285BI-if00-port0"},
        // Windows' names as listed, and its device namespace.
        NameCase{"COM3", "COM3"}, NameCase{"\\\\.\\COM10", "COM10"},
        // Network addresses: the scheme goes, what Windows refuses becomes '_'.
        NameCase{"rfc2217://host:7001", "host_7001"},
        NameCase{"tcp://10.0.0.7:4001/line", "10.0.0.7_4001_line"},
        NameCase{"tcp://[fe80::1]:23", "[fe80__1]_23"},
        // A path elsewhere, and every character Windows refuses (controls included).
        NameCase{"/tmp/kx/ttyV0", "tmp_kx_ttyV0"}, NameCase{"a<b>c\"d|e?f*g\\h", "a_b_c_d_e_f_g_h"},
        NameCase{"pty\n\t\x7f", "pty___"}, NameCase{"端口/1", "端口_1"},
        // Nothing left of the name.
        NameCase{"", "port"}, NameCase{"/dev/", "port"}, NameCase{"rfc2217://", "port"}));

TEST(CaptureFileName, IsTheProgramTheDeviceAndTheLocalTime) {
    const QDateTime at(QDate(2027, 1, 3), QTime(9, 5, 7));
    EXPECT_EQ(captureFileName(QStringLiteral("/dev/pts/4"), at).toStdString(),
              "kx620m-pts4-20270103-090507.log");
    EXPECT_EQ(captureFileName(QStringLiteral("rfc2217://host:7001"), at).toStdString(),
              "kx620m-host_7001-20270103-090507.log");
}

}  // namespace
}  // namespace session
