// The pure rules of port discovery: which terminals are ports, what udev's properties say
// about one, and the order the port box lists them in.
#include <gtest/gtest.h>

#include "platform/port_enumerator.h"
#include "platform/posix/detected_port_printer.h"
#include "platform/posix/linux_serial_ttys.h"
#include "platform/posix/udev_port_properties.h"

namespace {

using platform::DetectedPort;
using platform::UdevTerminal;

// Checks the rules that turn a terminal's name, UART type and udev properties into a port or into
// nothing, with no device or udev needed. Small rules come first: names that count, type names,
// sorting and decoding of escapes. The udev tests then run them together through portFromUdev,
// starting from one complete adapter record and taking away or changing properties to reach each
// fallback.
TEST(SerialTtys, CountsAdaptersAcmDevicesAndUartsThatAnswer) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
        bool counts;
    };
    // USB and ACM names count without a type but need a number at the end, so "ttyUSB" and
    // "ttyUSBx" fail. A ttyS or ttyAMA name needs a type that reads as a number other than 0,
    // since the kernel also makes nodes for UARTs that are not there.
    const Case cases[] = {
        {"ttyUSB0", std::nullopt, true},  {"ttyUSB12", std::nullopt, true},
        {"ttyACM0", std::nullopt, true},  {"ttyS0", "4\n", true},
        {"ttyS1", "0\n", false},          {"ttyS5", "", false},
        {"ttyS5", "x\n", false},          {"ttyAMA0", "32\n", true},
        {"ttyS0", std::nullopt, false},   {"tty0", std::nullopt, false},
        {"console", std::nullopt, false}, {"ptmx", std::nullopt, false},
        {"ttyUSB", std::nullopt, false},  {"ttyUSBx", std::nullopt, false},
        {"ttyGS0", std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::countsAsSerialPort(c.name, c.type), c.counts)
            << c.name << " type " << c.type.value_or("(none)");
}

TEST(SerialTtys, VirtualConsolesAreSkippedByName) {
    for (const char* name : {"tty", "tty0", "tty63"}) EXPECT_TRUE(platform::isVirtualConsole(name));
    // The tty prefix is not enough: what follows must be digits or nothing, which "tty0x" and
    // "ttyprintk" break.
    for (const char* name : {"ttyS0", "ttyUSB0", "tty0x", "console", "ttyprintk"})
        EXPECT_FALSE(platform::isVirtualConsole(name)) << name;
}

TEST(SerialTtys, NamesUartTypesAsTheKernelDoes) {
    // Sysfs ends the value with a newline, and both forms are accepted. A number without a known
    // name is shown as it is, as in "type 32", while 0 and text that is no number give an empty
    // name.
    EXPECT_EQ(platform::uartTypeName("4\n"), "16550A");
    EXPECT_EQ(platform::uartTypeName("1"), "8250");
    EXPECT_EQ(platform::uartTypeName("14\n"), "NS16550A");
    EXPECT_EQ(platform::uartTypeName("32\n"), "type 32");
    EXPECT_EQ(platform::uartTypeName("0\n"), "");
    EXPECT_EQ(platform::uartTypeName("junk"), "");
}

TEST(NaturalOrder, DigitRunsCompareAsNumbers) {
    const char* sorted[] = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0",   "/dev/ttyS2",
                            "/dev/ttyS10",  "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    // Each pair is compared both ways, and an entry with itself, which must give false as
    // std::sort requires. Plain text order would put ttyS10 before ttyS2.
    for (std::size_t i = 0; i < std::size(sorted); ++i)
        for (std::size_t j = 0; j < std::size(sorted); ++j)
            EXPECT_EQ(platform::naturalLess(sorted[i], sorted[j]), i < j)
                << sorted[i] << " < " << sorted[j];
    // Strict even where numbers tie: exactly one of the two comes first.
    EXPECT_NE(platform::naturalLess("ttyS01", "ttyS1"), platform::naturalLess("ttyS1", "ttyS01"));
    // A name that is the beginning of another comes first.
    EXPECT_TRUE(platform::naturalLess("ttyS", "ttyS0"));
}

TEST(UdevStrings, DecodesEscapesAndKeepsMalformedOnes) {
    EXPECT_EQ(platform::decodeUdevString("FT232R\\x20USB\\x20UART"), "FT232R USB UART");
    // The six escapes are single bytes that make up two UTF-8 characters, so the bytes must be
    // joined before the text is decoded.
    EXPECT_EQ(platform::decodeUdevString("\\xe4\\xb8\\xb2\\xe5\\x8f\\xa3"), "串口");
    // One hex digit is too few for an escape, so the text stays as it came; below, the same goes
    // for digits that are not hex and for a lone backslash at the end.
    EXPECT_EQ(platform::decodeUdevString("a\\x2"), "a\\x2");
    EXPECT_EQ(platform::decodeUdevString("a\\xzz\\"), "a\\xzz\\");
}

// A complete record for the tests to copy and alter. The by-path link stands before the by-id one,
// so taking the first link would give the wrong stable name.
UdevTerminal ftdi() {
    return {"ttyUSB0",
            "/dev/ttyUSB0",
            std::nullopt,
            {{"ID_VENDOR", "FTDI"},
             {"ID_VENDOR_ENC", "FTDI"},
             {"ID_VENDOR_ID", "0403"},
             {"ID_VENDOR_FROM_DATABASE", "Future Technology Devices International, Ltd"},
             {"ID_MODEL", "FT232R_USB_UART"},
             {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
             {"ID_MODEL_ID", "6001"},
             {"ID_SERIAL_SHORT", "A50285BI"},
             {"DEVLINKS",
              "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0 "
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}}};
}

TEST(UdevProperties, MapToWhatThePortBoxShows) {
    const DetectedPort expected{"/dev/ttyUSB0",
                                "FTDI",
                                "FT232R USB UART",
                                "A50285BI",
                                "0403",
                                "6001",
                                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                ""};
    // The maker comes from ID_VENDOR_ENC, although the database has a longer name, and the product
    // from the encoded model, which keeps the spaces that ID_MODEL replaces with underscores.
    EXPECT_EQ(platform::portFromUdev(ftdi()), expected);

    // Without the encoded strings the plain ones stand in.
    UdevTerminal plain = ftdi();
    plain.properties.erase("ID_MODEL_ENC");
    EXPECT_EQ(platform::portFromUdev(plain)->product, "FT232R_USB_UART");

    // A device that gives no strings: udev stands the hex ids in, the database names it.
    UdevTerminal mute = ftdi();
    // An encoded string equal to the hex id carries no name, so the database entry is taken
    // instead. Once that is gone too, the id itself is shown, which is better than nothing.
    mute.properties["ID_VENDOR_ENC"] = "0403";
    mute.properties["ID_MODEL_ENC"] = "6001";
    mute.properties["ID_MODEL_FROM_DATABASE"] = "FT232 Serial (UART) IC";
    EXPECT_EQ(platform::portFromUdev(mute)->manufacturer,
              "Future Technology Devices International, Ltd");
    EXPECT_EQ(platform::portFromUdev(mute)->product, "FT232 Serial (UART) IC");
    mute.properties.erase("ID_MODEL_FROM_DATABASE");
    EXPECT_EQ(platform::portFromUdev(mute)->product, "6001");
}

TEST(UdevProperties, UartsAndNonPorts) {
    // There is no by-id link here, so the stable link stays empty and the by-path one is not put
    // in its place. Type 4 becomes "16550A".
    const UdevTerminal uart{"ttyS0", "/dev/ttyS0", "4", {{"DEVLINKS", "/dev/serial/by-path/x"}}};
    EXPECT_EQ(platform::portFromUdev(uart),
              (DetectedPort{"/dev/ttyS0", "", "", "", "", "", "", "16550A"}));
    const UdevTerminal placeholder{"ttyS3", "/dev/ttyS3", "0", {}};
    EXPECT_EQ(platform::portFromUdev(placeholder), std::nullopt);
    const UdevTerminal console{"tty1", "/dev/tty1", std::nullopt, {}};
    EXPECT_EQ(platform::portFromUdev(console), std::nullopt);
    // With no node given, the path is made from /dev/ and the kernel name.
    const UdevTerminal noNode{"ttyACM2", "", std::nullopt, {}};
    EXPECT_EQ(platform::portFromUdev(noNode)->path, "/dev/ttyACM2");
}

}  // namespace
