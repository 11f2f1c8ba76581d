// The window's open and close against real pseudo-terminals and missing devices.
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <QFileInfo>
#include <atomic>
#include <iostream>
#include <random>
#include <thread>

#ifndef _WIN32
#include "platform/posix/uucp_lock.h"
#endif
#include "support/captured_stderr.h"
#include "support/pty_pair.h"
#include "support/wait_until.h"
#include "trace/trace_format.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using testsupport::PtyPair;
using testsupport::waitUntil;

// Only the difference between two calls has a meaning. On Linux the count includes ".", ".." and
// the descriptor opendir() itself holds, the same three each time; on Windows it covers the
// process's handles of every kind.
int openFileDescriptors() {
#ifdef _WIN32
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
#else
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
#endif
}

// The lock file an open writes for `device`; none on Windows, where the exclusive open is the
// lock.
std::string lockFileOf([[maybe_unused]] const std::string& device) {
#ifdef _WIN32
    return {};
#else
    return "/run/lock/" + platform::uucpLockName(device);
#endif
}

// An empty path, as lockFileOf() gives on Windows, counts as no file.
bool fileExists(const std::string& path) {
    return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
}

// The same window on the system's serial ports; boxes, threads and clock are still doubles.
class WindowLink : public ::testing::Test, public WindowHarness {
  protected:
    WindowLink() : WindowHarness(/*realPorts=*/true) {}
};

TEST_F(WindowLink, OpenCloseAndReopenAPseudoTerminal) {
    PtyPair pty;
    openPort(QString::fromStdString(pty.slavePath()));
    EXPECT_EQ(status(), "Receiving Data...");
    EXPECT_FALSE(ui().btnOpenCom->isEnabled());
    // Read through the pty pair, so this checks what reached the terminal and not what the form
    // shows.
    EXPECT_EQ(pty.peerTermios().ospeed, 9600u);
    EXPECT_EQ(pty.peerTermios().byteSize, 8);

    click(ui().BitBtn3);
    EXPECT_EQ(status(), "Port is Closed!");
    EXPECT_TRUE(ui().btnOpenCom->isEnabled());

#ifdef _WIN32
    // Under Wine a pty takes only the standard rates (Windows' own drivers take any).
    const std::uint32_t otherRate = 115200;
#else
    // Not one of the standard termios rates, so the test passes only if an arbitrary number can be
    // set.
    const std::uint32_t otherRate = 250000;
#endif
    // Changed while the port is closed; the next open has to pick it up.
    ui().ComboBox2->setCurrentText(QString::number(otherRate));
    click(ui().btnOpenCom);
    EXPECT_EQ(status(), "Receiving Data...");
    EXPECT_EQ(pty.peerTermios().ospeed, otherRate);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(WindowLink, AMissingOrUnfitDeviceFailsToOpen) {
    for (QString name : {"COM3", "", "/dev/null", "/tmp", "no-such-port"}) {
        SCOPED_TRACE(name.toStdString());
        // The harness lives through all the cases, so without this the second one would find two
        // notices.
        boxes.clear();
        openPort(name);
        EXPECT_EQ(boxes.texts(platform::fakes::BoxKind::Notice), QStringList{"Open Failed!"});
        EXPECT_EQ(status(), "Open Failed");
        EXPECT_TRUE(ui().btnOpenCom->isEnabled());
        // Comes last because it presses the close button.
        EXPECT_FALSE(portOpenByClose());
    }
}

TEST_F(WindowLink, APortHeldByAnotherOpenIsRefused) {
    PtyPair pty;
    // Opened without the window but in the same process, so the refusal must work between two
    // opens of one process too.
    auto other = systemPorts->open(pty.slavePath());
    ASSERT_TRUE(other.ok());
    openPort(QString::fromStdString(pty.slavePath()));
    EXPECT_EQ(status(), "Open Failed");
    other.value()->release();
    // The name is still in ComboBox1. That the same click now succeeds shows that the other holder
    // was the cause.
    click(ui().btnOpenCom);
    EXPECT_EQ(status(), "Receiving Data...");
}

TEST_F(WindowLink, BytesFromThePeerReachTheReceiveLog) {
    PtyPair pty;
    openPort(QString::fromStdString(pty.slavePath()));
    // The log shows each byte in decimal followed by two spaces, and the 0 in the middle must not
    // end the text.
    ASSERT_TRUE(pty.writeFromPeer({58, 0, 255}));
    EXPECT_TRUE(waitUntil([&] { return receiveLog() == "58  0  255  "; }));
}

TEST_F(WindowLink, MegabytesOfRandomBytesArriveExactly) {
    PtyPair pty;
    openPort(QString::fromStdString(pty.slavePath()));
    // 2 << 20 is 2,097,152 bytes. The fixed seed below gives the same bytes on every run.
    std::vector<std::uint8_t> sent(2 << 20);
    std::mt19937 rng(7);
    for (auto& b : sent) b = static_cast<std::uint8_t>(rng());
    std::atomic<bool> written{false};
    // Written from a second thread, because the window shows what arrives only while this thread
    // runs the event loop inside waitUntil().
    std::thread peer([&] {
        EXPECT_TRUE(pty.writeFromPeer(sent, std::chrono::seconds(120)));
        written = true;
    });
    const QString expected = trace::decimalTrace(sent.data(), sent.size());
    // The window keeps reading while the peer writes: the line holds only a few KB.
    EXPECT_TRUE(waitUntil([&] { return written.load(); }, std::chrono::seconds(120)));
    // The last bytes may still be on their way when the writer is done, hence a second wait. With
    // >= a surplus byte ends the wait as well and then fails the comparison.
    EXPECT_TRUE(waitUntil([&] { return receiveLog().size() >= expected.size(); }));
    peer.join();
    // EXPECT_EQ would print both texts on failure, megabytes each.
    EXPECT_TRUE(receiveLog() == expected);
    EXPECT_FALSE(receiveLog().contains('\n'));
}

TEST_F(WindowLink, CloseDuringAFloodReturnsAndTheFloodStopsShowing) {
    PtyPair pty;
    openPort(QString::fromStdString(pty.slavePath()));
    std::atomic<bool> stop{false};
    // The short time-out brings the thread back to `stop` even when nobody reads any more after
    // the close.
    std::thread peer([&] {
        std::vector<std::uint8_t> chunk(4096, 0x55);
        while (!stop) (void)pty.writeFromPeer(chunk, std::chrono::milliseconds(50));
    });
    // Each 0x55 shows as "85  ", four characters, so this waits for more than 25,000 bytes, about
    // six chunks: the flood is well under way when the port is closed.
    ASSERT_TRUE(waitUntil([&] { return receiveLog().size() > 100000; }));
    click(ui().BitBtn3);  // a hang here fails the test by its time-out
    EXPECT_EQ(status(), "Port is Closed!");
    const qsizetype lengthAtClose = receiveLog().size();
    // Runs the event loop, so that anything still queued at the close would show up as a longer
    // log.
    QTest::qWait(200);
    EXPECT_EQ(receiveLog().size(), lengthAtClose);
    stop = true;
    peer.join();
    EXPECT_TRUE(threads.joinAll());
}

TEST_F(WindowLink, HundredOpenCloseCyclesLeaveNoDescriptorBehind) {
    PtyPair pty;
    const QString path = QString::fromStdString(pty.slavePath());
    // One full cycle before the first count, so that descriptors opened once and then kept do not
    // look like a leak.
    openPort(path);
    click(ui().BitBtn3);
    // A watcher that is still ending may hold descriptors; both counts are taken after a join.
    threads.joinAll();
    const int before = openFileDescriptors();
    for (int i = 0; i < 100; ++i) {
        click(ui().btnOpenCom);
        ASSERT_EQ(status(), "Receiving Data...") << i;
        click(ui().BitBtn3);
    }
    EXPECT_TRUE(threads.joinAll());
    EXPECT_EQ(openFileDescriptors(), before);
}

TEST_F(WindowLink, ThePeerHangingUpIsReportedOnceAndReopenWorks) {
    auto pty = std::make_unique<PtyPair>();
    openPort(QString::fromStdString(pty->slavePath()));
    pty->closeMaster();
    EXPECT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }));
    EXPECT_TRUE(threads.joinAll());
    // The watcher has ended; the extra loop time gives a second notice the chance to appear before
    // the list is checked.
    QTest::qWait(50);
    EXPECT_EQ(boxes.texts(platform::fakes::BoxKind::Notice), QStringList{"ReadFile Error!"});
    // Reported as closed, so that the line can be opened again with one click.
    EXPECT_EQ(status(), "Port is Closed!");
    EXPECT_TRUE(ui().btnOpenCom->isEnabled());
    PtyPair fresh;
    openPort(QString::fromStdString(fresh.slavePath()));
    EXPECT_EQ(status(), "Receiving Data...");
}

// Mended: "Set COM Failed!" alone, with its reason nowhere. The text stays; the reason is the
// status line's tooltip and accessible description, and a line on standard error, until the
// status changes.
TEST_F(WindowLink, ARefusedSettingSaysWhyBesideTheStatusLine) {
    PtyPair pty;
    // 264 is 256 + 8: cut down to one byte before the check, it would pass as 8 data bits.
    const struct {
        const char* baud;
        const char* byteSize;
        QString reason;
    } cases[] = {
        {"-1", "8", "baud rate -1: must be above 0"},
        {"9600", "4", "data bits 4: must be 5 to 8"},
        {"9600", "264", "data bits 264: must be 5 to 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        ui().ComboBox2->setCurrentText(c.baud);
        ui().ComboBox3->setCurrentText(c.byteSize);
        // A new capture for each case, read right after the open, so that the text holds this
        // case's line alone.
        testsupport::CapturedStderr stderrText;
        openPort(QString::fromStdString(pty.slavePath()));
        const QString reported = stderrText.text();

        EXPECT_EQ(status(), "Set COM Failed!");
        EXPECT_EQ(ui().StatusBar1->toolTip(), c.reason);
        EXPECT_EQ(ui().StatusBar1->accessibleDescription(), c.reason);
        EXPECT_EQ(reported, "kx620m: Set COM Failed! " + c.reason + "\n");
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_TRUE(ui().btnOpenCom->isEnabled());
    }
    ui().ComboBox2->setCurrentText("9600");
    ui().ComboBox3->setCurrentText("8");
    click(ui().btnOpenCom);
    EXPECT_EQ(status(), "Receiving Data...");
    // The successful open changed the status, and the old reason must go with it.
    EXPECT_EQ(ui().StatusBar1->toolTip(), "");
    EXPECT_EQ(ui().StatusBar1->accessibleDescription(), "");
}

// Mended: while "ReadFile Error!" was up, the status still read "Receiving Data...", the open
// button stayed disabled and the lock file stayed until the box was dismissed.
TEST_F(WindowLink, AHungUpLineIsGivenBackBeforeItsNoticeIsShown) {
    auto pty = std::make_unique<PtyPair>();
    const std::string lockFile = lockFileOf(pty->slavePath());
    openPort(QString::fromStdString(pty->slavePath()));
    ASSERT_EQ(status(), "Receiving Data...");
    // Whether a lock file is written depends on the machine, so it is noted while the port is
    // open. Only then does its absence later prove anything.
    const bool locked = fileExists(lockFile);
    // The starting values are the failing ones, so a pass can come only from what the callback
    // saw.
    struct {
        bool seen = false;
        QString status;
        bool openEnabled = false;
        bool lockFileThere = true;
    } whileUp;
    // Samples the state while the box is up. Looking after waitUntil() would also accept a port
    // given back only once the box was dismissed.
    boxes.whileShown([&](const platform::fakes::ShownBox&) {
        whileUp = {true, status(), ui().btnOpenCom->isEnabled(), fileExists(lockFile)};
    });
    pty->closeMaster();
    ASSERT_TRUE(waitUntil([&] { return whileUp.seen; }));
    EXPECT_EQ(boxes.texts(platform::fakes::BoxKind::Notice), QStringList{"ReadFile Error!"});
    EXPECT_EQ(whileUp.status, "Port is Closed!");
    EXPECT_TRUE(whileUp.openEnabled);
    if (locked) {
        EXPECT_FALSE(whileUp.lockFileThere) << lockFile;
    } else {
        std::cout << "no lock file was written (/run/lock not writable, or Windows): not checked\n";
    }
    EXPECT_TRUE(threads.joinAll());
}

TEST_F(WindowLink, ClosingTheWindowWithThePortOpenEndsTheWatcherAndFreesThePort) {
    PtyPair pty;
    openPort(QString::fromStdString(pty.slavePath()));
    ASSERT_TRUE(pty.writeFromPeer({1, 2, 3}));
    // The form is closed but not destroyed until the harness ends, so the close itself has to end
    // the watcher and free the port.
    form->close();
    EXPECT_TRUE(threads.joinAll());
    // The link's events and the watcher's own.
    for (const auto& event : events.created()) EXPECT_EQ(event->releaseCount(), 1);
    // Nothing holds the device any more.
    auto again = systemPorts->open(pty.slavePath());
    // A descriptor or lock left behind would make this open fail.
    EXPECT_TRUE(again.ok());
    if (again.ok()) again.value()->release();
}

}  // namespace
}  // namespace shell::testing
