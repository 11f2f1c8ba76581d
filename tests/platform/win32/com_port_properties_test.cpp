// What the port box shows of the ports Windows records: USB ids and serial numbers read out of
// the ids Windows gives a device, and one entry per port whatever lists it.
#include "platform/win32/com_port_properties.h"

#include <gtest/gtest.h>

namespace {

using platform::ComPortRecord;
using platform::DetectedPort;

struct RecordCase {
    const char* name;
    ComPortRecord record;
    DetectedPort port;
};

class DetectedPortOf : public ::testing::TestWithParam<RecordCase> {};

TEST_P(DetectedPortOf, ReadsWhatTheIdsSay) {
    EXPECT_EQ(platform::detectedPortOf(GetParam().record), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectedPortOf,
    ::testing::Values(
        RecordCase{"UsbAdapterWithSerialNumber",
                   {"COM3", "USB Serial Port (COM3)", "FTDI", "USB\\VID_0403&PID_6001&REV_0600",
                    "USB\\VID_0403&PID_6001\\A50285BI"},
                   {.path = "COM3",
                    .manufacturer = "FTDI",
                    .serialNumber = "A50285BI",
                    .vendorId = "0403",
                    .productId = "6001",
                    .friendlyName = "USB Serial Port (COM3)"}},
        // Windows makes up an instance id, with '&' in it, for a device without a serial number.
        RecordCase{"UsbAdapterWithoutSerialNumber",
                   {"COM4", "USB-SERIAL CH340 (COM4)", "wch.cn", "USB\\VID_1A86&PID_7523&REV_0264",
                    "USB\\VID_1A86&PID_7523\\5&2A1B3C4D&0&2"},
                   {.path = "COM4",
                    .manufacturer = "wch.cn",
                    .vendorId = "1a86",
                    .productId = "7523",
                    .friendlyName = "USB-SERIAL CH340 (COM4)"}},
        // An interface of a composite device: its id is made up from the parent's.
        RecordCase{"InterfaceOfACompositeDevice",
                   {"COM5", "USB Serial Device (COM5)", "Microsoft", "USB\\VID_2341&PID_0043&MI_00",
                    "USB\\VID_2341&PID_0043&MI_00\\7&1C2D&0&0000"},
                   {.path = "COM5",
                    .manufacturer = "Microsoft",
                    .vendorId = "2341",
                    .productId = "0043",
                    .friendlyName = "USB Serial Device (COM5)"}},
        // FTDI's own bus driver: the ids in its hardware id, no USB instance id.
        RecordCase{"FtdiBusDriver",
                   {"COM6", "USB Serial Port (COM6)", "FTDI", "FTDIBUS\\COMPORT&VID_0403&PID_6015",
                    "FTDIBUS\\VID_0403+PID_6015+DA01ABCDA\\0000"},
                   {.path = "COM6",
                    .manufacturer = "FTDI",
                    .vendorId = "0403",
                    .productId = "6015",
                    .friendlyName = "USB Serial Port (COM6)"}},
        RecordCase{"BuiltInPort",
                   {"COM1", "Communications Port (COM1)", "(Standard port types)", "ACPI\\PNP0501",
                    "ACPI\\PNP0501\\1"},
                   {.path = "COM1",
                    .manufacturer = "(Standard port types)",
                    .friendlyName = "Communications Port (COM1)"}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(DetectedPortsOf, OnePortPerNameWithWhatEverySourceKnows) {
    const std::vector<ComPortRecord> records = {
        // SetupAPI's interface first, then the Ports class, then SERIALCOMM.
        {"COM3", "USB Serial Port (COM3)", "FTDI", "USB\\VID_0403&PID_6001", ""},
        {"COM3", "", "", "", "USB\\VID_0403&PID_6001\\A50285BI"},
        {"LPT1", "Printer Port (LPT1)", "(Standard port types)", "ACPI\\PNP0401", ""},
        {"COM3", {}, {}, {}, {}},
        {"COM12", {}, {}, {}, {}},
        {"", {}, {}, {}, {}},
    };
    const auto ports = platform::detectedPortsOf(records);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], (DetectedPort{.path = "COM3",
                                      .manufacturer = "FTDI",
                                      .serialNumber = "A50285BI",
                                      .vendorId = "0403",
                                      .productId = "6001",
                                      .friendlyName = "USB Serial Port (COM3)"}));
    EXPECT_EQ(ports[1], DetectedPort{.path = "COM12"});
}

}  // namespace
