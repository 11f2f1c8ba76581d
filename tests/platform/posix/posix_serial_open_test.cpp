// What the POSIX ports open and refuse, what an open takes (lock file, exclusive mode, the
// line's settings) and that its release gives all of it back. The port is a pty slave.
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_serial_device.h"
#include "platform/posix/uucp_lock.h"
#include "support/open_guard.h"
#include "support/other_process.h"
#include "support/port_holder.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace {

using platform::ErrorKind;
using platform::SerialDevice;
using testsupport::contentsOf;
using testsupport::OtherProcess;
using testsupport::PtyPair;
using testsupport::ScratchDir;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool exclusiveMode(int fd) {
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// A descriptor of the pty slave held by "another program".
class OtherHolder {
  public:
    explicit OtherHolder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~OtherHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

class PosixSerialOpenTest : public ::testing::Test {
  protected:
    PosixSerialOpenTest() { environment.lockDirectory = lockDir.path().string(); }

    // The lock file of the pty, which lives at /dev/pts/N.
    std::filesystem::path lockFile() const {
        return lockDir / platform::uucpLockName(pty.slavePath());
    }

    platform::PosixSerialPorts ports() const { return platform::PosixSerialPorts(environment); }

    std::shared_ptr<SerialDevice> openPort(const std::string& name) {
        auto opened = ports().open(name);
        if (!opened) {
            ADD_FAILURE() << "open " << name << ": " << opened.error().message;
            return nullptr;
        }
        return opened.value();
    }

    PtyPair pty;
    ScratchDir lockDir;
    ScratchDir scratch;
    // No terminal counts as the program's own unless a test says so.
    platform::PosixPortsEnvironment environment{{}, [] { return std::vector<dev_t>{}; }};
};

// None of these names opens anything: each is refused after a look-up, before any open for
// writing (which the guard would have failed with its own error).
TEST_F(PosixSerialOpenTest, NamesThatAreNoPortOpenNothing) {
    std::ofstream(scratch / "passwd") << "root:x:0:0::/root:/bin/sh\n";
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    const int fifoReader = ::open((scratch / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (scratch / "socket").string();
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_directory_symlink("/dev", scratch / "dev-link");
    const auto relativeFile =
        std::filesystem::relative(scratch / "passwd", std::filesystem::current_path());
    ASSERT_NE(relativeFile.string().find(".."), std::string::npos);

    const std::string names[] = {
        pty.slavePath() + std::string("\0x", 2),  // opened the part before the NUL
        relativeFile.string(),                    // like ../../etc/passwd
        (scratch / "passwd").string(),
        scratch.path().string(),  // a directory
        (scratch / "fifo").string(),
        socketPath,
        "/dev/ptmx",  // would create a pty pair
        "ptmx",
        (scratch / "dev-link" / "ptmx").string(),
        "/dev/pts/ptmx",
        "/dev/tty",
        "tty",
        "/dev/console",
        "/dev/tty0",
        "/dev/null",
        "/dev/zero",
        (scratch / "missing").string(),
    };
    auto ports = this->ports();
    std::vector<std::pair<std::string, platform::Error>> failures;
    ASSERT_TRUE(testsupport::runWithOpenGuard([&] {
        for (const auto& name : names) {
            auto opened = ports.open(name);
            failures.emplace_back(name, opened ? platform::Error{} : opened.error());
        }
    })) << "no seccomp here";
    for (const auto& [name, error] : failures) {
        EXPECT_FALSE(error.message.empty()) << name << " opened";
        EXPECT_NE(error.osCode, testsupport::kGuardedOpenError) << name << " was opened";
    }
    EXPECT_EQ(std::filesystem::file_size(scratch / "passwd"), 26u);
    EXPECT_TRUE(std::filesystem::is_empty(lockDir.path()));

    // The guard does catch an open: the port itself is opened for writing.
    std::optional<platform::Error> guarded;
    ASSERT_TRUE(testsupport::runWithOpenGuard([&] {
        auto opened = ports.open(pty.slavePath());
        if (!opened) guarded = opened.error();
    }));
    ASSERT_TRUE(guarded);
    EXPECT_EQ(guarded->osCode, testsupport::kGuardedOpenError);
    ::close(fifoReader);
    ::close(socketFd);
}

TEST_F(PosixSerialOpenTest, AFailureNamesThePathTriedAndTheSystemsReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"ttyKX9", "/dev/ttyKX9: No such file or directory"},
        {"COM300", "/dev/ttyS299: No such file or directory"},
        {(scratch / "plain").string(), (scratch / "plain").string() + ": not a serial device"},
    };
    std::ofstream(scratch / "plain").close();
    for (const auto& [name, message] : cases) {
        auto opened = ports().open(name);
        ASSERT_FALSE(opened) << name;
        EXPECT_EQ(opened.error().kind, ErrorKind::OsFailure) << name;
        EXPECT_EQ(opened.error().message, message);
    }
}

TEST_F(PosixSerialOpenTest, RefusesTheProgramsOwnTerminal) {
    struct stat slave {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &slave), 0);
    environment.ownTerminals = [&] { return std::vector<dev_t>{slave.st_rdev}; };
    std::filesystem::create_symlink(pty.slavePath(), scratch / "by-id");
    const auto before = pty.peerTermios();

    for (const std::string& name : {pty.slavePath(), (scratch / "by-id").string()}) {
        std::optional<platform::Error> refused;
        auto ports = this->ports();
        ASSERT_TRUE(testsupport::runWithOpenGuard([&] {
            auto opened = ports.open(name);
            if (!opened) refused = opened.error();
        }));
        ASSERT_TRUE(refused) << name;
        EXPECT_EQ(refused->message, name + ": the terminal this program runs in cannot be a port");
    }
    EXPECT_EQ(pty.peerTermios().lflag, before.lflag) << "left cooked";
}

// The real facts: a standard stream that is a terminal, under every name that reaches it.
TEST_F(PosixSerialOpenTest, RefusesTheTerminalOfItsStandardInput) {
    const int saved = ::dup(0);
    const int slave = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::dup2(slave, 0), 0);
    platform::PosixPortsEnvironment real;
    real.lockDirectory = lockDir.path().string();
    platform::PosixSerialPorts ports(real);
    std::vector<std::pair<std::string, std::string>> refusals;
    for (const std::string& name : {std::string("stdin"), std::string("/dev/stdin"),
                                    std::string("/proc/self/fd/0"), pty.slavePath()}) {
        auto opened = ports.open(name);
        refusals.emplace_back(name, opened ? "opened" : opened.error().message);
    }
    ::dup2(saved, 0);
    ::close(saved);
    ::close(slave);
    for (const auto& [name, message] : refusals) {
        EXPECT_TRUE(contains(message, "the terminal this program runs in"))
            << name << ": " << message;
    }
}

TEST_F(PosixSerialOpenTest, OpensThroughASymbolicLinkAndLocksTheRealDevice) {
    std::filesystem::create_symlink(pty.slavePath(), scratch / "usb-Maker_Module-if00");
    const std::string name = (scratch / "usb-Maker_Module-if00").string();
    auto device = openPort(name);
    ASSERT_TRUE(device);
    EXPECT_EQ(contentsOf(lockFile()), platform::lockFileContents(::getpid()));

    // A second open, here under the real name, is refused and leaves the first one's lock.
    auto second = ports().open(pty.slavePath());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, pty.slavePath() + ": in use by another program");
    EXPECT_EQ(contentsOf(lockFile()), platform::lockFileContents(::getpid()));

    device->release();
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
    device->release();
    EXPECT_TRUE(std::filesystem::is_empty(lockDir.path()));
}

TEST_F(PosixSerialOpenTest, ALiveLockHolderKeepsThePortUntilItEnds) {
    OtherProcess holder;
    std::ofstream(lockFile()) << platform::lockFileContents(holder.pid());
    const auto before = pty.peerTermios();

    // Refused without being opened.
    std::optional<platform::Error> refused;
    auto ports = this->ports();
    ASSERT_TRUE(testsupport::runWithOpenGuard([&] {
        auto opened = ports.open(pty.slavePath());
        if (!opened) refused = opened.error();
    }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, pty.slavePath() + ": in use by process " +
                                    std::to_string(holder.pid()) + " (sleep), which holds " +
                                    lockFile().string());
    EXPECT_EQ(pty.peerTermios().lflag, before.lflag) << "a refused open changes nothing";
    EXPECT_EQ(contentsOf(lockFile()), platform::lockFileContents(holder.pid()));

    holder.end();
    auto device = openPort(pty.slavePath());
    ASSERT_TRUE(device);
    EXPECT_EQ(contentsOf(lockFile()), platform::lockFileContents(::getpid()));
    device.reset();  // the last owner gone releases it
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

// Mended: with a symbolic link /dev/mydev to the port and a live lock LCK..mydev, opening
// either name succeeded and wrote LCK..pts_N beside it. Each name of the device is honoured:
// the typed name's, and the LK.<...>.<major>.<minor> form some tools write.
TEST_F(PosixSerialOpenTest, ALiveLockUnderAnyNameOfTheDeviceRefusesIt) {
    struct stat slave {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &slave), 0);
    const auto number = [](unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "%03u", value);
        return std::string(text);
    };
    // A link below /dev, as udev makes them; only root may make one there.
    const std::string devLink = "/dev/kx-test-" + std::to_string(::getpid());
    const bool linkInDev = ::symlink(pty.slavePath().c_str(), devLink.c_str()) == 0;
    struct RemoveLink {
        std::string path;
        bool made;
        ~RemoveLink() {
            if (made) ::unlink(path.c_str());
        }
    } removeLink{devLink, linkInDev};
    const std::string scratchLink = (scratch / "by-id-link").string();
    std::filesystem::create_symlink(pty.slavePath(), scratchLink);

    const struct {
        const char* what;
        std::string lockName;
        std::string typed;  // the name opened first; the real path is opened too
    } cases[] = {
        {"the typed link's name", "LCK..kx-test-" + std::to_string(::getpid()), devLink},
        {"the SVR4 form",
         "LK." + number(major(slave.st_dev)) + "." + number(major(slave.st_rdev)) + "." +
             number(minor(slave.st_rdev)),
         scratchLink},
        {"the SVR4 form without the file system",
         "LK." + std::to_string(major(slave.st_rdev)) + "." + std::to_string(minor(slave.st_rdev)),
         pty.slavePath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.typed == devLink && !linkInDev) {
            std::cout << "skipped " << c.what << ": no link can be made in /dev (needs root)\n";
            continue;
        }
        const auto otherLock = lockDir / c.lockName;
        OtherProcess holder;
        std::ofstream(otherLock) << platform::lockFileContents(holder.pid());
        for (const std::string& name : {c.typed, pty.slavePath()}) {
            auto refused = ports().open(name);
            ASSERT_FALSE(refused) << name << " opened";
            EXPECT_EQ(refused.error().message, name + ": in use by process " +
                                                   std::to_string(holder.pid()) +
                                                   " (sleep), which holds " + otherLock.string());
            EXPECT_FALSE(std::filesystem::exists(lockFile())) << "no second lock beside it";
        }
        holder.end();
        auto device = openPort(c.typed);
        ASSERT_TRUE(device);
        // Ours under the device's own name; the other program's file is not ours to touch.
        EXPECT_EQ(contentsOf(lockFile()), platform::lockFileContents(::getpid()));
        EXPECT_EQ(contentsOf(otherLock), platform::lockFileContents(holder.pid()));
        device->release();
        std::filesystem::remove(otherLock);
        EXPECT_TRUE(std::filesystem::is_empty(lockDir.path()));
    }
}

// Mended: a port that another program held by flock or exclusive mode was refused as "in use by
// another program"; the holder is named wherever /proc shows it (any user sees their own
// processes, root all of them).
TEST_F(PosixSerialOpenTest, AHolderWithoutALockFileIsNamed) {
    const struct {
        const char* what;
        testsupport::PortHolder::Takes takes;
    } cases[] = {
        {"exclusive mode", {true, false, ""}},
        {"flock", {false, true, ""}},
        {"both", {true, true, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A line of its own: the exclusive mode of a killed holder would outlive it.
        PtyPair line;
        testsupport::PortHolder holder(line.slavePath(), c.takes);
        auto refused = ports().open(line.slavePath());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, line.slavePath() + ": in use by " + holder.asHolder());
        EXPECT_TRUE(std::filesystem::is_empty(lockDir.path()));
    }
}

// Mended: after `kill -KILL` of a program that held the port, its lock file named a process that
// was gone and the line stayed exclusive (TIOCGEXCL 1: the far end keeps the pseudo-terminal
// up), so every later open was refused for good. An exclusive line that no process has open is
// such a leftover: the open clears it, removes the stale lock, takes the port and says so.
TEST_F(PosixSerialOpenTest, APortLeftByAKilledProgramIsTakenOver) {
    // Only the far end holds the line now, as a test peer's master does.
    pty.closeOwnSlave();
    testsupport::PortHolder killed(pty.slavePath(), {true, true, lockFile().string()});
    const pid_t dead = killed.pid();
    killed.kill();
    ASSERT_EQ(contentsOf(lockFile()), platform::lockFileContents(dead));

    std::vector<std::string> reported;
    environment.report = [&](const std::string& line) { reported.push_back(line); };
    if (::geteuid() != 0) {
        // The kernel refuses the open itself: there is no descriptor to clear the mode with.
        auto refused = ports().open(pty.slavePath());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  pty.slavePath() +
                      ": exclusive mode left on the line by a program that ended (no process "
                      "has it open); only root can clear it: unplug and plug in the adapter, or "
                      "ask the administrator");
        GTEST_SKIP() << "clearing a leftover exclusive mode needs root: the kernel refuses "
                        "everybody else's open of an exclusive line";
    }
    {
        OtherHolder check(pty.slavePath());
        ASSERT_TRUE(exclusiveMode(check.fd())) << "the killed program's mode is left";
    }
    // The far end holds the slave too, as the test peer does to keep the line up: it is the
    // other side of the line, not a program using the port.
    testsupport::PortHolder farEnd(pty.slavePath(), {false, false, "", pty.masterFd()});
    auto device = openPort(pty.slavePath());
    ASSERT_TRUE(device);
    EXPECT_EQ(contentsOf(lockFile()), platform::lockFileContents(::getpid()));
    EXPECT_EQ(reported,
              (std::vector<std::string>{
                  pty.slavePath() + ": exclusive mode left on the line by a program that ended "
                                    "(no process has it open): cleared to take the port",
                  pty.slavePath() + ": removed the lock file of process " + std::to_string(dead) +
                      ", which has ended: " + lockFile().string()}));
    device->release();
    OtherHolder after(pty.slavePath());
    EXPECT_FALSE(exclusiveMode(after.fd())) << "given back as a close leaves it";
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

TEST_F(PosixSerialOpenTest, NoLockFolderIsNoFailure) {
    environment.lockDirectory = (scratch / "no-such-folder").string();
    auto device = openPort(pty.slavePath());
    ASSERT_TRUE(device);
    // flock and exclusive mode still hold the port.
    EXPECT_FALSE(ports().open(pty.slavePath()));
}

// The line is left as it was found, by a release and by the last owner's going away, whatever
// was changed meanwhile.
TEST_F(PosixSerialOpenTest, LeavesTheLineAsItFoundIt) {
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cflag = (cooked.c_cflag & ~(CSIZE | PARENB)) | CS7 | CSTOPB | HUPCL;
    cooked.c_cc[VMIN] = 4;
    cooked.c_cc[VTIME] = 3;
    ::cfsetispeed(&cooked, B4800);
    ::cfsetospeed(&cooked, B4800);
    ASSERT_EQ(::tcsetattr(pty.masterFd(), TCSANOW, &cooked), 0);
    const auto before = pty.peerTermios();
    const auto same = [](const testsupport::PeerTermios& a, const testsupport::PeerTermios& b) {
        return a.iflag == b.iflag && a.oflag == b.oflag && a.cflag == b.cflag &&
               a.lflag == b.lflag && a.ispeed == b.ispeed && a.ospeed == b.ospeed &&
               a.vmin == b.vmin && a.vtime == b.vtime;
    };

    for (const bool byRelease : {true, false}) {
        auto device = openPort(pty.slavePath());
        ASSERT_TRUE(device);
        ASSERT_TRUE(
            device->setLineSettings({250000, 8, platform::Parity::None, platform::StopBits::One}));
        ASSERT_FALSE(same(pty.peerTermios(), before));
        if (byRelease) {
            device->release();
        } else {
            device.reset();
        }
        const auto after = pty.peerTermios();
        EXPECT_TRUE(same(after, before))
            << (byRelease ? "release" : "destruction") << ": cflag " << std::hex << after.cflag
            << " not " << before.cflag << std::dec << ", speed " << after.ospeed;
    }
}

// Root passes TIOCEXCL, so the open asks whether another holder set it; that holder keeps its
// exclusive mode through the refusal, and the tool clears only the mode it set itself.
TEST_F(PosixSerialOpenTest, AnotherHoldersExclusiveModeRefusesTheOpenAndSurvivesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: other users are kept out by the kernel";
    OtherHolder other(pty.slavePath());
    ASSERT_GE(other.fd(), 0);
    ASSERT_EQ(::ioctl(other.fd(), TIOCEXCL), 0);

    auto refused = ports().open(pty.slavePath());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, pty.slavePath() + ": in use by another program");
    EXPECT_TRUE(exclusiveMode(other.fd())) << "the holder's mode survives a refused open";
    EXPECT_FALSE(std::filesystem::exists(lockFile()));

    ASSERT_EQ(::ioctl(other.fd(), TIOCNXCL), 0);
    auto device = openPort(pty.slavePath());
    ASSERT_TRUE(device);
    EXPECT_TRUE(exclusiveMode(other.fd())) << "set by the tool";
    device->release();
    EXPECT_FALSE(exclusiveMode(other.fd())) << "and cleared by it";
}

// As a user who may not open the device: the refusal says who may (owner, group, mode) and what
// to do about it, in one line. The user is changed for one thread only (raw system calls;
// glibc would change every thread). Mended: only a group that grants access got a hint; root's
// own 600 or the tty group's 620 said only "Permission denied".
TEST_F(PosixSerialOpenTest, PermissionDeniedSaysWhoMayOpenItAndWhatToDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the pty away";
    const auto gid = [](const char* name) -> std::optional<gid_t> {
        const group* found = ::getgrnam(name);
        return found ? std::optional<gid_t>(found->gr_gid) : std::nullopt;
    };
    const struct {
        const char* group;
        mode_t mode;
        const char* reason;
    } cases[] = {
        {"dialout", 0660,
         "user root and group dialout may open it (crw-rw---- root:dialout); add your user to "
         "the group 'dialout' and log in again"},
        {"root", 0600,
         "only user root may open it (crw------- root:root); ask the administrator for access to "
         "it: a udev rule, or a group that grants it"},
        {"tty", 0620,
         "only user root may open it (crw--w---- root:tty); ask the administrator for access to "
         "it: a udev rule, or a group that grants it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const auto groupId = gid(c.group);
        if (!groupId) {
            std::cout << "skipped: no group '" << c.group << "' here\n";
            continue;
        }
        ASSERT_EQ(::chown(pty.slavePath().c_str(), 0, *groupId), 0);
        ASSERT_EQ(::chmod(pty.slavePath().c_str(), c.mode), 0);
        std::string message;
        std::thread asNobody([&] {
            constexpr long kNobody = 65534;
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
                ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
                message = "cannot become nobody";
                return;
            }
            auto opened = ports().open(pty.slavePath());
            message = opened ? "opened" : opened.error().message;
        });
        asNobody.join();
        EXPECT_EQ(message, pty.slavePath() + ": Permission denied; " + c.reason);
    }
}

}  // namespace
