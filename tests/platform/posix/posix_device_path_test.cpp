#include <gtest/gtest.h>

#include "platform/posix/posix_device_path.h"
#include "platform/posix/posix_serial_device.h"

namespace {

struct NameCase {
    const char* name;
    const char* path;
};

// What the port opens, and what the transcript, the capture and the reopen are told it opens.
TEST(PosixDevicePath, MapsNamesToPaths) {
    const NameCase cases[] = {
        {"", ""},
        {"COM1", "/dev/ttyS0"},
        {"COM3", "/dev/ttyS2"},
        {"COM10", "/dev/ttyS9"},
        {"COM256", "/dev/ttyS255"},
        {"COM01", "/dev/ttyS0"},
        {"COM0", "/dev/COM0"},
        {"COM00", "/dev/COM00"},
        {"COM", "/dev/COM"},
        {"com3", "/dev/com3"},
        {"Com3", "/dev/Com3"},
        {"COM3 ", "/dev/COM3 "},
        {" COM3", "/dev/ COM3"},
        {"COM-1", "/dev/COM-1"},
        {"COM+1", "/dev/COM+1"},
        {"COM1a", "/dev/COM1a"},
        {"COM99999999999999999999", "/dev/COM99999999999999999999"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyS0", "/dev/ttyS0"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
        {"pts/3", "pts/3"},
        {"./COM1", "./COM1"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::posixDevicePath(c.name), c.path) << "name \"" << c.name << '"';
        EXPECT_EQ(platform::PosixSerialPorts().systemDevicePath(c.name), c.path)
            << "name \"" << c.name << '"';
    }
}

}  // namespace
