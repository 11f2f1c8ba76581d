// The program's own terminals: parsed from /proc, and read from the real process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/posix/own_terminal.h"
#include "support/pty_pair.h"

namespace {

// Checks how the program learns which terminals are its own, so that they can be told from ports.
// Stat lines are parsed as text first, including broken ones, which give no device. Then standard
// error is pointed at a pty for a moment and the real process is asked.
TEST(ControllingTerminalOf, ReadsTtyNrAfterTheProgramName) {
    // tty_nr packs the device number: 34816 is 136 * 256 + 0, and 1025 is 4 * 256 + 1. Minor bits
    // above the low eight sit from bit 20 up: 1083436 is 1048576 + 136 * 256 + 44, which gives
    // minor 256 + 44 = 300. Fields are counted from the last ')', since the name may hold some.
    const std::pair<std::string, std::optional<dev_t>> cases[] = {
        {"1234 (bash) S 1 1234 1234 34816 1234 4194560 0 0", makedev(136, 0)},
        {"1234 (a) b) c) S 1 1234 1234 34819 -1 0", makedev(136, 3)},  // ')' in the name
        {"1234 (two words) R 1 1 1 1025 1 0", makedev(4, 1)},          // /dev/tty1
        {"1234 (x) S 1 1 1 1083436 1 0", makedev(136, 300)},  // minor above 255: /dev/pts/300
        {"1234 (daemon) S 1 1 1 0 -1 0", std::nullopt},       // no controlling terminal
        {"1234 (x) S 1 1 1", std::nullopt},
        {"1234 (x) S 1 1 1 tty 1", std::nullopt},
        {"no such line", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, device] : cases) {
        EXPECT_EQ(platform::controllingTerminalOf(line), device) << line;
    }
}

TEST(OwnTerminalDevices, IncludeAStandardStreamThatIsATerminal) {
    testsupport::PtyPair pty;
    struct stat slave {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &slave), 0);
    const auto contains = [](const std::vector<dev_t>& devices, dev_t device) {
        return std::find(devices.begin(), devices.end(), device) != devices.end();
    };
    // Not listed before the redirection, so finding it later is due to the stream.
    EXPECT_FALSE(contains(platform::ownTerminalDevices(), slave.st_rdev));

    // Standard error is put back before the final check, so a failure message does not vanish into
    // the pty. O_NOCTTY keeps the slave from becoming the controlling terminal, which would list
    // it for another reason.
    const int saved = ::dup(2);
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 2), 2);
    const auto devices = platform::ownTerminalDevices();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    EXPECT_TRUE(contains(devices, slave.st_rdev));
}

}  // namespace
