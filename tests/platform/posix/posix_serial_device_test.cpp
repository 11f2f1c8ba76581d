// The POSIX serial device against real pseudo-terminals: the slave is the port, the master
// the far end of the line.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include <QCoreApplication>
#include <csignal>

#include "contract/pty_far_end.h"
#include "contract/serial_device_contract.h"
#include "platform/posix/posix_serial_device.h"
#include "platform/termination_signals.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace {

using contract::SerialDeviceContract;
using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::LineSettings;
using platform::Parity;
using platform::SerialDevice;
using platform::StopBits;
using platform::WriteOutcome;
using testsupport::PtyPair;

// Drives the serial device through pseudo-terminals, so opens, settings, waits, writes and
// hang-ups meet the kernel's own terminal code. The fixture holds a pty, a lock directory of its
// own and the port factory; a test opens the slave by path and acts on the far end through the
// master. Calls that may block run on a std::async thread while the test thread sends bytes,
// purges, releases or raises a signal, and finish() collects the answer. Descriptor counts before
// an open and after a release show leaks. kGuard is the usual bound on a wait.
constexpr auto kGuard = 5s;

// Listing the folder opens a descriptor that is counted as well. It is there in each count, so two
// counts can be compared, but one alone is not the exact number.
int openFdCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// True once the thread sleeps in poll(), the place a waiter waits between events.
bool blockedInPoll(pid_t tid) {
    // While a thread is blocked, this file starts with the number of its system call. A running
    // thread shows a word instead, which does not parse and so matches no poll call.
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    syscall >> number;
    // poll() may enter the kernel as ppoll, and some architectures have no separate poll call,
    // hence the check for SYS_poll.
    return number == SYS_ppoll
#ifdef SYS_poll
           || number == SYS_poll
#endif
        ;
}

// The thread stores its id itself, so 0 means it has not started yet. False after kGuard lets the
// caller fail instead of acting too early on a thread that is not waiting.
bool awaitBlockedInPoll(const std::atomic<pid_t>& tid) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        if (tid.load() != 0 && blockedInPoll(tid.load())) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class PosixSerialDeviceTest : public ::testing::Test {
  protected:
    PosixSerialDeviceTest() : ports(environment()) {}

    platform::PosixPortsEnvironment environment() const {
        platform::PosixPortsEnvironment environment;
        environment.lockDirectory = lockDir.path().string();
        return environment;
    }

    // Returns null after recording the failure, since a fatal assertion cannot be used in a
    // function that returns a value. Callers check the pointer before going on.
    std::shared_ptr<SerialDevice> openPort() {
        auto opened = ports.open(pty.slavePath());
        if (!opened) {
            ADD_FAILURE() << "open: " << opened.error().message;
            return nullptr;
        }
        return opened.value();
    }

    // Waits for a call made on another thread. When it does not return, hangs the line up
    // and releases the device (either must wake it), so the test fails instead of hanging.
    template <typename T>
    std::optional<T> finish(std::future<T>& call, SerialDevice& device,
                            std::chrono::seconds bound = kGuard) {
        if (call.wait_for(bound) == std::future_status::ready) return call.get();
        ADD_FAILURE() << "the call did not return";
        pty.closeMaster();
        device.release();
        // This wait has no bound, but leaving early would not help: the destructor of a std::async
        // future waits for the thread too, and the thread still uses the caller's locals.
        call.wait();
        return std::nullopt;
    }

    // Reads `count` bytes the way the link does: wait, ask how much, read that much.
    std::vector<std::uint8_t> receive(SerialDevice& device, std::size_t count) {
        // Each pass takes whatever is queued, so the result can be longer than `count`. It is
        // shorter when a call fails, and the comparison in the test then shows it.
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> buffer;
        while (got.size() < count) {
            auto event = device.waitEvent();
            if (!event) break;
            // An event of 0 comes from a mask change or a purge and announces no data.
            if ((event.value() & platform::kEventRxChar) == 0) continue;
            auto queued = device.clearErrors();
            if (!queued) break;
            // Asking for at least one byte keeps the buffer valid and still makes the read happen,
            // which is where a hung-up line shows its error.
            buffer.resize(std::max<std::uint32_t>(queued.value(), 1));
            auto n = device.read(buffer.data(), buffer.size());
            if (!n) break;
            got.insert(got.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(n.value()));
        }
        return got;
    }

    PtyPair pty;
    // Must stay above `ports`: members are built in the order they are declared, and building
    // `ports` calls environment(), which reads this path.
    testsupport::ScratchDir lockDir;
    platform::PosixSerialPorts ports;
};

TEST_F(PosixSerialDeviceTest, OpensClosesAndReopens) {
    // Taken after the fixture has opened the pty, so its descriptors are part of the baseline.
    const int baseline = openFdCount();
    auto device = openPort();
    ASSERT_TRUE(device);
    device->release();
    device->release();  // does nothing
    EXPECT_EQ(openFdCount(), baseline);

    auto again = openPort();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->lineSettings());
}

TEST_F(PosixSerialDeviceTest, ManyOpenCloseCyclesLeaveNoDescriptorBehind) {
    const int baseline = openFdCount();
    for (int i = 0; i < 100; ++i) {
        auto device = openPort();
        ASSERT_TRUE(device) << "cycle " << i;
        if (i % 2 == 0) device->release();  // the other half closes through the destructor
    }
    // The last device has gone out of scope by now, so one descriptor leaked per cycle would show
    // as 100 too many.
    EXPECT_EQ(openFdCount(), baseline);
}

TEST_F(PosixSerialDeviceTest, HoldsThePortForItselfUntilReleased) {
    // Another instance of the tool, with its own open file (opened first: once the port is
    // ours, the kernel turns away other non-root opens of it altogether).
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    auto device = openPort();
    ASSERT_TRUE(device);

    auto second = ports.open(pty.slavePath());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::OsFailure);
    // A flock belongs to the open file, not to the process, so this descriptor competes for the
    // lock just as one in another process would.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the other instance cannot take it";

    device->release();
    // When this succeeds, `other` holds the lock, which is what makes the open below fail. Closing
    // `other` gives it up again.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "released, the port is free";
    EXPECT_FALSE(ports.open(pty.slavePath())) << "and held by the other instance now";
    ::close(other);
    EXPECT_TRUE(ports.open(pty.slavePath()));
}

TEST_F(PosixSerialDeviceTest, RefusesWhatIsNoSerialDevice) {
    char dirTemplate[] = "/tmp/kx-serial-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::filesystem::path dir = dirTemplate;
    const auto file = dir / "plain-file";
    std::ofstream(file).close();
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const int baseline = openFdCount();
    // Each of these fails for its own reason: not a character device, a device that is no
    // terminal, the pty multiplexer that makes a new pty when opened, and a path that does not
    // exist.
    for (const std::string& path :
         {file.string(), dir.string(), fifo.string(), std::string("/dev/null"),
          std::string("/dev/ptmx"), (dir / "missing").string()}) {
        auto opened = ports.open(path);
        ASSERT_FALSE(opened) << path;
        EXPECT_EQ(opened.error().kind, ErrorKind::OsFailure) << path;
        EXPECT_FALSE(opened.error().message.empty());
    }
    // A refusal may come after the file was opened for a look, so the descriptor has to be closed
    // on those paths too.
    EXPECT_EQ(openFdCount(), baseline);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    auto unnamed = ports.open("");
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().kind, ErrorKind::BadArgument);
    std::filesystem::remove_all(dir);
}

TEST_F(PosixSerialDeviceTest, PutsThePortInRawMode) {
    ASSERT_NE(pty.peerTermios().lflag & ECHO, 0u) << "a new pty starts out cooked";
    // XON/XOFF both ways, as a program before may leave it: 0x11 and 0x13 are frame bytes.
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &before), 0);
    before.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(::tcsetattr(pty.masterFd(), TCSANOW, &before), 0);
    auto device = openPort();
    ASSERT_TRUE(device);

    const auto t = pty.peerTermios();
    EXPECT_EQ(t.lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT | PARMRK | INPCK),
              0u);
    EXPECT_EQ(t.oflag & OPOST, 0u);
    EXPECT_EQ(t.cflag & (CREAD | CLOCAL), static_cast<std::uint32_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.vmin, 1);
    EXPECT_EQ(t.vtime, 0);

    // Every byte value crosses unchanged both ways.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(device->setEventMask(platform::kEventRxChar));
    ASSERT_TRUE(pty.writeFromPeer(all));
    auto reader = std::async(std::launch::async, [&] { return receive(*device, all.size()); });
    EXPECT_EQ(finish(reader, *device), all);

    for (std::uint8_t byte : all) {
        auto written = device->writeByte(byte);
        ASSERT_TRUE(written && written.value() == WriteOutcome::Done);
    }
    EXPECT_EQ(pty.readAtPeer(all.size(), kGuard), all);
}

TEST_F(PosixSerialDeviceTest, AppliesAnyBaudRateExactly) {
    auto device = openPort();
    ASSERT_TRUE(device);
    // Rates such as 250000 and 31250 have no B constant on Linux, so they must be set as plain
    // numbers; rounding to the nearest constant would fail the exact comparison.
    for (std::uint32_t baud : {250000u, 9600u, 115200u, 31250u, 110u, 1000000u, 3000000u}) {
        const LineSettings asked{baud, 8, Parity::None, StopBits::One};
        ASSERT_TRUE(device->setLineSettings(asked)) << baud;
        const auto t = pty.peerTermios();
        EXPECT_EQ(t.ospeed, baud);
        EXPECT_EQ(t.ispeed, baud);
        auto read = device->lineSettings();
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value(), asked);
    }
}

// A pty keeps 8-bit bytes without parity whatever it is asked, as a port may keep
// what its hardware cannot do: the device must then fail and report what it kept.
TEST_F(PosixSerialDeviceTest, AppliesEachFrameOrSaysItCannot) {
    auto device = openPort();
    ASSERT_TRUE(device);
    for (std::uint8_t size = 5; size <= 8; ++size) {
        for (Parity parity :
             {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
            for (StopBits stop : {StopBits::One, StopBits::OnePointFive, StopBits::Two}) {
                const LineSettings asked{19200, size, parity, stop};
                const std::string what = "size " + std::to_string(size) + " parity " +
                                         std::to_string(int(parity)) + " stop " +
                                         std::to_string(int(stop));
                // Kept to show that a refused combination leaves the control flags as they were.
                const auto before = pty.peerTermios();
                auto status = device->setLineSettings(asked);
                // One stop-bit flag: 1.5 stop bits with 5-bit bytes, 2 with the others.
                const bool possible =
                    stop == StopBits::One || (stop == StopBits::OnePointFive) == (size == 5);
                // For 8-bit bytes, 1.5 stop bits give true == false and are refused, while 2 give
                // false == false and pass. With 5-bit bytes it is the other way round.
                if (!possible) {
                    ASSERT_FALSE(status) << what;
                    EXPECT_EQ(status.error().kind, ErrorKind::BadArgument) << what;
                    EXPECT_EQ(pty.peerTermios().cflag, before.cflag) << what;
                    continue;
                }
                const auto t = pty.peerTermios();
                // Worked out from what the pty really holds, so the test also suits a kernel that
                // keeps more of what is asked. Mark is odd parity with the stick flag, space is
                // even parity with it.
                const bool kept =
                    t.byteSize == size && t.parityEnabled == (parity != Parity::None) &&
                    (parity == Parity::None ||
                     (t.parityOdd == (parity == Parity::Odd || parity == Parity::Mark) &&
                      t.stickParity == (parity == Parity::Mark || parity == Parity::Space))) &&
                    t.twoStopBits == (stop != StopBits::One) && t.ospeed == 19200;
                // Success must mean that the whole frame was kept. A setting that was partly
                // dropped has to be reported, since the terminal call itself may succeed.
                EXPECT_EQ(status.ok(), kept) << what;
                if (!status) {
                    EXPECT_EQ(status.error().kind, ErrorKind::NotSupported) << what;
                }
                auto read = device->lineSettings();
                ASSERT_TRUE(read);
                EXPECT_EQ(read.value() == asked, kept) << what;
                EXPECT_EQ(read.value().byteSize, t.byteSize) << what;
                // Keeps the test from passing with a device that answers NotSupported to
                // everything.
                if (size == 8 && parity == Parity::None) {
                    EXPECT_TRUE(status) << what << " is within what any port can do";
                }
            }
        }
    }
}

TEST_F(PosixSerialDeviceTest, RefusesImpossibleSettingsAndKeepsTheRest) {
    auto device = openPort();
    ASSERT_TRUE(device);
    // Settings that are not the line's own stay as they are.
    termios extra{};
    // Changed from the master after the open, so the flags survive only if setLineSettings starts
    // from the line's current state and not from one remembered at the open.
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &extra), 0);
    extra.c_cflag |= CRTSCTS | HUPCL;
    extra.c_iflag |= IXOFF;
    ASSERT_EQ(::tcsetattr(pty.masterFd(), TCSANOW, &extra), 0);

    const LineSettings good{250000, 8, Parity::None, StopBits::Two};
    ASSERT_TRUE(device->setLineSettings(good));
    auto t = pty.peerTermios();
    EXPECT_EQ(t.cflag & (CRTSCTS | HUPCL), static_cast<std::uint32_t>(CRTSCTS | HUPCL));
    EXPECT_NE(t.iflag & IXOFF, 0u);
    // Setting the line must not bring back the cooked mode that the open switched off.
    EXPECT_EQ(t.lflag & (ECHO | ICANON), 0u);

    // Each entry has one field that cannot be used; the casts give values the named constants do
    // not cover.
    const LineSettings bad[] = {
        {0, 8, Parity::None, StopBits::One},
        {9600, 4, Parity::None, StopBits::One},
        {9600, 9, Parity::None, StopBits::One},
        {9600, 8, static_cast<Parity>(5), StopBits::One},
        {9600, 8, Parity::None, static_cast<StopBits>(3)},
    };
    for (const auto& settings : bad) {
        auto status = device->setLineSettings(settings);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, ErrorKind::BadArgument);
    }
    // After five refusals the last good settings are still in force, so none of them was applied
    // in part.
    auto read = device->lineSettings();
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), good);
}

TEST_F(PosixSerialDeviceTest, AnswersItsModestCapabilities) {
    auto device = openPort();
    ASSERT_TRUE(device);
    // The largest interval with no totals asks for reads that return at once with what is there. A
    // total of 100 ms would need a read that waits, which is refused and not quietly ignored.
    platform::CommTimeouts immediate;
    immediate.readInterval = platform::CommTimeouts::kMaxTimeout;
    EXPECT_TRUE(device->setTimeouts(immediate));
    platform::CommTimeouts blocking;
    blocking.readTotalConstant = 100;
    auto refused = device->setTimeouts(blocking);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::NotSupported);

    EXPECT_TRUE(device->setQueueSizes(4096, 4096));
    auto dtr = device->raiseDtr();  // a pty has no modem lines
    ASSERT_FALSE(dtr);
    EXPECT_EQ(dtr.error().kind, ErrorKind::NotSupported);
}

// Mended: with the peer's output stopped, a write held the UI thread for the whole bound (3 s)
// after SIGTERM came, and the close the signal asked for waited for it. A termination request
// now ends the wait at once, whether it comes during the wait or before it; once the object
// that caught it is gone, waits are bounded by their time again.
TEST_F(PosixSerialDeviceTest, ATerminationRequestEndsAWriteWait) {
    const struct {
        const char* what;
        bool byFlowControl;  // else the peer reads nothing until the line is full
        bool duringTheWait;
    } cases[] = {
        {"flow control, signal during the wait", true, true},
        {"flow control, signal before the wait", true, false},
        {"a full line, signal during the wait", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new line for each case, since the one before is left full or stopped.
        PtyPair line;
        auto opened = ports.open(line.slavePath());
        ASSERT_TRUE(opened) << opened.error().message;
        auto device = opened.value();
        if (c.byFlowControl) line.stopOutput();
        bool pending = false;
        for (int i = 0; i < (1 << 22) && !pending; ++i) {
            auto written = device->writeByte(0x55);
            ASSERT_TRUE(written);
            pending = written.value() == WriteOutcome::Pending;
        }
        ASSERT_TRUE(pending);
        {
            // Must be in place before the raise, because SIGTERM would otherwise end the test
            // program. The block around it sets how long requests are caught.
            auto caught = platform::TerminationSignals::catchRequests([] {});
            ASSERT_TRUE(caught) << caught.error().message;
            // The request comes before anyone waits, so it has to be remembered: a wait that
            // starts later must still see it.
            if (!c.duringTheWait) std::raise(SIGTERM);
            std::atomic<pid_t> tid{0};
            auto writer = std::async(std::launch::async, [&] {
                tid = static_cast<pid_t>(::syscall(SYS_gettid));
                return device->completeWrite(1h);
            });
            if (c.duringTheWait) {
                ASSERT_TRUE(awaitBlockedInPoll(tid));
                // raise() signals the calling thread, not the one asleep in poll, so the waiter
                // cannot count on its system call being interrupted and must be woken some other
                // way.
                std::raise(SIGTERM);
            }
            auto status = finish(writer, *device);
            ASSERT_TRUE(status);
            ASSERT_FALSE(status->ok());
            EXPECT_EQ(status->error().kind, ErrorKind::Interrupted) << status->error().message;
            // With nothing pending, completeWrite succeeds even with no time to wait. A byte still
            // held would fail here.
            EXPECT_TRUE(device->completeWrite(0ms)) << "the byte was dropped";
            QCoreApplication::processEvents();  // the request reaches the loop, as in the program
        }
        // The request went with the object that caught it.
        auto written = device->writeByte(0x55);
        ASSERT_TRUE(written);
        ASSERT_EQ(written.value(), WriteOutcome::Pending);
        auto timedOut = device->completeWrite(10ms);
        ASSERT_FALSE(timedOut);
        EXPECT_EQ(timedOut.error().kind, ErrorKind::TimedOut);
        device->release();
    }
}

// The contract every device keeps, on a pty: the slave is the port, the master the far end.
contract::PortUnderTest openPtyPort() {
    auto farEnd = std::make_unique<contract::PtyFarEnd>();
    // The port's lock files go to a folder of its own, kept until the port is gone.
    auto lockDir = std::make_shared<testsupport::ScratchDir>();
    platform::PosixPortsEnvironment environment;
    environment.lockDirectory = lockDir->path().string();
    auto opened = platform::PosixSerialPorts(environment).open(farEnd->portName());
    if (!opened) {
        ADD_FAILURE() << "open: " << opened.error().message;
        return {};
    }
    const std::string name = farEnd->portName();
    return {lockDir, opened.value(), std::move(farEnd), name};
}

std::function<bool()> blockedInPollProbe() {
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    return [tid] { return blockedInPoll(tid); };
}

INSTANTIATE_TEST_SUITE_P(Pty, SerialDeviceContract,
                         ::testing::Values(contract::ContractBackend{
                             .name = "PosixPty",
                             .open = openPtyPort,
                             .bulkBytes = 1 << 20,
                             .heldResources = openFdCount,
                             .blockedProbe = blockedInPollProbe,
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
