// What the POSIX ports open and refuse, what an open takes (lock file, exclusive mode, the
// line's settings) and that its release gives all of it back. The port is a pty slave.
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/posix_serial_device.h"
#include "platform/posix/uucp_lock.h"
#include "support/open_guard.h"
#include "support/other_process.h"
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

// As a user outside the device's group: the refusal says which group to join. The user is
// changed for one thread only (raw system calls; glibc would change every thread).
TEST_F(PosixSerialOpenTest, PermissionDeniedNamesTheGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the pty away";
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group 'dialout' here";
    ASSERT_EQ(::chown(pty.slavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0660), 0);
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
    EXPECT_EQ(message, pty.slavePath() +
                           ": Permission denied; add your user to the group 'dialout' and log in "
                           "again");
}

}  // namespace
