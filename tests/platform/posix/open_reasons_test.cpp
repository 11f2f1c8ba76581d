// The pure rules behind an open's refusals: which names are no name, what to do about a
// denied permission, which device numbers may be ports.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fakes/fake_serial_device.h"
#include "platform/port_name.h"
#include "platform/posix/permission_hint.h"
#include "platform/posix/posix_serial_device.h"
#include "platform/posix/terminal_node.h"
#include "support/scratch_dir.h"

namespace {

using platform::ErrorKind;

// Checks how a failed or refused open is explained, mostly without touching a device. Names go in
// as plain strings, permission hints are worked out from access records filled in by hand, and
// device classes are read from a scratch directory laid out like /sys. The fake and the real ports
// are also opened with bad names and their errors compared. Expected messages are spelled out
// whole, so a change of wording has to be made here as well.
TEST(CheckPortName, RefusesTheEmptyNameAndNamesHoldingNul) {
    // The lengths are given because a string built from a bare literal ends at its first NUL.
    // "/dev/pts/3" is 10 characters, so with the NUL and the x it makes 12. The message shows the
    // NUL as a written-out \0, so the part behind it stays visible.
    const std::pair<std::string, const char*> refused[] = {
        {"", "no serial device name given"},
        {std::string("/dev/pts/3\0x", 12),
         "/dev/pts/3\\0x: a port name cannot contain a NUL character"},
        {std::string("COM1\0", 5), "COM1\\0: a port name cannot contain a NUL character"},
        {std::string("\0", 1), "\\0: a port name cannot contain a NUL character"},
    };
    for (const auto& [name, message] : refused) {
        auto status = platform::checkPortName(name);
        ASSERT_FALSE(status) << message;
        EXPECT_EQ(status.error().kind, ErrorKind::BadArgument);
        EXPECT_EQ(status.error().message, message);
    }
    // A single space passes: a name does not have to look like a device to get through this check.
    for (const char* fine : {"COM3", "ttyUSB0", "/dev/serial/by-id/usb-x", " "}) {
        EXPECT_TRUE(platform::checkPortName(fine)) << fine;
    }
}

// The fake ports fail such names as the real ones do, so the link's tests see the real
// failure.
TEST(CheckPortName, RealAndFakePortsRefuseAlike) {
    platform::fakes::FakeSerialPorts fake;
    platform::PosixSerialPorts real;
    // As a C string the second name would end after nine characters and mean /dev/null, a
    // different file that does exist. The check therefore has to come before the name reaches the
    // system.
    for (const std::string& name : {std::string(), std::string("/dev/null\0x", 11)}) {
        auto fromFake = fake.open(name);
        auto fromReal = real.open(name);
        ASSERT_FALSE(fromFake);
        ASSERT_FALSE(fromReal);
        EXPECT_EQ(fromFake.error().kind, fromReal.error().kind);
        EXPECT_EQ(fromFake.error().message, fromReal.error().message);
    }
}

// Mended: only a device whose group may read and write it got a hint; root:root 600 or
// root:tty 620 said only "Permission denied". Each now says who may open it and what to do.
TEST(PermissionHint, SaysWhoMayOpenItAndWhatToDo) {
    struct Case {
        const char* what;
        platform::NodeAccess node;
        const char* hint;
    };
    // S_IFCHR puts the leading c in the printed mode, as in crw-rw----. Flags that are not set
    // here keep their defaults, and the special cases below switch on one each.
    const auto node = [](mode_t mode, const char* owner, const char* group) {
        platform::NodeAccess access;
        access.mode = S_IFCHR | mode;
        access.owner = owner;
        access.group = group;
        access.rootGroup = std::string(group) == "root";
        return access;
    };
    // A group known by number alone gives no name to put in "add your user to the group", so the
    // hint sends the user to the administrator although mode 0660 grants the group access.
    auto nameless = node(0660, "root", "4242");
    nameless.groupHasName = false;
    // userInGroup and runsInGroup differ: the first says the user belongs to the group, the second
    // that this process already has it. Membership without the process having it calls for a new
    // login; a process that has it and is still refused points to something other than the mode.
    auto joined = node(0660, "root", "dialout");
    joined.userInGroup = true;
    auto inGroup = node(0660, "root", "dialout");
    inGroup.runsInGroup = true;
    // Joining a group is advised when the group may both read and write. Mode 0620 gives it 2,
    // write alone, where 6 is needed, so the hint names the owner only. Root's own group has the
    // bits at 0660 but is not offered for joining.
    const Case cases[] = {
        {"a group that grants it", node(0660, "root", "dialout"),
         "user root and group dialout may open it (crw-rw---- root:dialout); add your user to "
         "the group 'dialout' and log in again"},
        {"another such group", node(0660, "root", "uucp"),
         "user root and group uucp may open it (crw-rw---- root:uucp); add your user to the "
         "group 'uucp' and log in again"},
        {"joined since the session began", joined,
         "user root and group dialout may open it (crw-rw---- root:dialout); your user was added "
         "to the group 'dialout' after this session began: log out and in again"},
        {"the owner alone", node(0600, "root", "root"),
         "only user root may open it (crw------- root:root); ask the administrator for access to "
         "it: a udev rule, or a group that grants it"},
        {"a group that may only write", node(0620, "root", "tty"),
         "only user root may open it (crw--w---- root:tty); ask the administrator for access to "
         "it: a udev rule, or a group that grants it"},
        {"root's own group", node(0660, "root", "root"),
         "user root and group root may open it (crw-rw---- root:root); ask the administrator "
         "for access to it: a udev rule, or a group that grants it"},
        {"a group without a name", nameless,
         "user root and group 4242 may open it (crw-rw---- root:4242); ask the administrator "
         "for access to it: a udev rule, or a group that grants it"},
        {"nobody", node(0000, "root", "root"),
         "nobody may open it (c--------- root:root); ask the administrator for access to it: a "
         "udev rule, or a group that grants it"},
        {"the mode lets this program in", inGroup,
         "user root and group dialout may open it (crw-rw---- root:dialout); its mode lets this "
         "program in, so something else refuses it (an access control list or a security "
         "policy): ask the administrator"},
        {"everyone", node(0666, "root", "root"),
         "everyone may open it (crw-rw-rw- root:root); its mode lets this program in, so "
         "something else refuses it (an access control list or a security policy): ask the "
         "administrator"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::permissionHint(c.node), c.hint) << c.what;
    }
}

TEST(TerminalNode, ReadsTheDeviceClassFromSysfs) {
    testsupport::ScratchDir sys;
    // Builds dev/char/<major:minor>/subsystem as a link to the class folder. A relative link
    // resolves from the folder that holds it, so from dev/char/188:0 three steps up lead back to
    // the scratch root, and the last part of the target is the class name.
    const auto classLink = [&](const char* number, const char* deviceClass) {
        std::filesystem::create_directories(sys / "dev/char" / number);
        std::filesystem::create_directories(sys / "class" / deviceClass);
        std::filesystem::create_directory_symlink(
            std::filesystem::path("../../../class") / deviceClass,
            sys / "dev/char" / number / "subsystem");
    };
    classLink("188:0", "tty");
    classLink("1:3", "mem");
    classLink("10:130", "watchdog");

    const auto root = sys.path().string();
    EXPECT_EQ(platform::charDeviceClass(makedev(188, 0), root), "tty");
    EXPECT_EQ(platform::charDeviceClass(makedev(1, 3), root), "mem");
    EXPECT_EQ(platform::charDeviceClass(makedev(136, 5), root), std::nullopt);  // unlisted

    EXPECT_TRUE(platform::mayBePort(makedev(188, 0), root));    // a USB adapter
    // 136:5 has no entry in the tree and so no class, yet it may be a port. A missing class is not
    // by itself a reason to refuse.
    EXPECT_TRUE(platform::mayBePort(makedev(136, 5), root));    // a pty slave
    EXPECT_FALSE(platform::mayBePort(makedev(1, 3), root));     // /dev/null
    EXPECT_FALSE(platform::mayBePort(makedev(10, 130), root));  // /dev/watchdog
    // On Linux these are /dev/tty, /dev/console, /dev/ptmx and /dev/tty0, names that stand for
    // some other terminal. The tree does not list them either, so they have to be refused by
    // number.
    for (const dev_t alias : {makedev(5, 0), makedev(5, 1), makedev(5, 2), makedev(4, 0)}) {
        EXPECT_TRUE(platform::isAliasTerminal(alias));
        EXPECT_FALSE(platform::mayBePort(alias, root));
    }
    // Major 4 is shared with /dev/tty0 above, so the minor has to be looked at too: 0 is an alias,
    // 64 is a serial port.
    EXPECT_FALSE(platform::isAliasTerminal(makedev(4, 64)));  // /dev/ttyS0

    struct stat real {};
    // A container may have no such entry in /sys, so the default root is tried only where the
    // entry exists.
    if (::stat("/sys/dev/char/1:3", &real) == 0) {
        EXPECT_EQ(platform::charDeviceClass(makedev(1, 3)), "mem") << "the real sysfs";
    }
}

}  // namespace
