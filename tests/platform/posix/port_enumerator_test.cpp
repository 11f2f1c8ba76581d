// The enumerators: the polling one tells its subscriber about changes only, in natural
// order; the udev one, on this machine, lists what the /sys scan lists.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "platform/posix/detected_port_printer.h"
#include "platform/posix/polling_port_enumerator.h"
#include "platform/posix/sysfs_port_scan.h"
#include "platform/posix/udev_port_enumerator.h"
#include "support/wait_until.h"

namespace {

using platform::DetectedPort;

std::vector<QString> pathsOf(const std::vector<DetectedPort>& ports) {
    std::vector<QString> paths;
    paths.reserve(ports.size());
    for (const auto& port : ports) paths.push_back(port.path);
    return paths;
}

TEST(PollingPortEnumerator, TellsTheSubscriberOfChangesOnly) {
    std::vector<DetectedPort> system = {
        {.path = "/dev/ttyUSB10"}, {.path = "/dev/ttyUSB2"}, {.path = "/dev/ttyACM0"}};
    int scans = 0;
    platform::PollingPortEnumerator ports(
        [&] {
            ++scans;
            return system;
        },
        std::chrono::milliseconds(5));
    int changes = 0;
    ports.subscribe([&] { ++changes; });
    EXPECT_EQ(pathsOf(ports.ports()),
              (std::vector<QString>{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));

    // The same ports, found again and again, are no change.
    ASSERT_TRUE(testsupport::waitUntil([&] { return scans >= 4; }));
    EXPECT_EQ(changes, 0);

    system.erase(system.begin() + 1);
    system[0].product = "CP2102";
    ASSERT_TRUE(testsupport::waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(ports.ports(),
              (std::vector<DetectedPort>{{.path = "/dev/ttyACM0"},
                                         {.path = "/dev/ttyUSB10", .product = "CP2102"}}));

    ports.subscribe({});
    system.clear();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ports.ports().empty(); }));
    EXPECT_EQ(changes, 1);
}

TEST(UdevPortEnumerator, ListsWhatTheSysfsScanLists) {
    auto udev = platform::UdevPortEnumerator::create();
    if (!udev) GTEST_SKIP() << "no udev here: " << udev.error().message;
    // The scan also wants the node in /dev, which udev's listing does not check.
    std::vector<QString> listed;
    for (const auto& path : pathsOf(udev.value()->ports()))
        if (QFile::exists(path)) listed.push_back(path);
    EXPECT_EQ(listed, pathsOf(platform::scanSysfsPorts("/")));
}

}  // namespace
