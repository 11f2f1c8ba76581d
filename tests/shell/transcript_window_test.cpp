// The transcript as the operator meets it: Ctrl+T and the logs' menus open one window; a
// session through the real window reads as commands, replies, failures; capture to a file
// and its failure; reopening when the adapter comes back, with the fake enumerator and
// device.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QProgressBar>
#include <filesystem>

#include "session/session.h"
#include "shell/transcript_session.h"
#include "support/captured_stderr.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"
#include "trace/fake_save_dialogs.h"
#include "transcript/transcript_window.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using std::chrono::milliseconds;
using testsupport::waitUntil;

const platform::DetectedPort kAdapter{
    QStringLiteral("/dev/ttyUSB0"),
    QStringLiteral("FTDI"),
    QStringLiteral("FT232R USB UART"),
    QStringLiteral("A50285BI"),
    QStringLiteral("0403"),
    QStringLiteral("6001"),
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")};

class TranscriptWindowTest : public WindowTest {
  protected:
    TranscriptSession& session() { return form->transcriptSession(); }
    transcript::TranscriptWindow* openTranscript() {
        QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
        return session().window();
    }
    // The transcript's lines without their time stamps ("HH:mm:ss.zzz  ").
    QStringList lines() {
        QStringList out;
        const auto& t = session().transcript();
        for (std::size_t i = 0; i < t.size(); ++i) out << t.line(i).mid(14);
        return out;
    }
    std::shared_ptr<platform::fakes::FakeSerialDevice> device() { return fakePorts.lastDevice(); }
    // Runs the window's loop until the receive log holds `text` at its end.
    bool receivedShows(const QString& text) {
        return waitUntil([&] { return receiveLog().endsWith(text); });
    }
    bool transcriptHas(const QString& line) {
        return waitUntil([&] { return lines().contains(line); });
    }
};

TEST_F(TranscriptWindowTest, CtrlTAndTheLogsMenusOpenOneResizableWindow) {
    auto* window = openTranscript();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    window->close();

    // From the receive log's context menu: the same window again.
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                ui().Memo2->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ui().Memo2, &menuEvent);
    auto* menu = ui().Memo2->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* entry = menu->findChild<QAction*>(QStringLiteral("transcript"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Transcript…");
    // The log's own entries are still there.
    EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("edit-copy")), nullptr);
    entry->trigger();
    menu->close();
    EXPECT_EQ(session().window(), window);
    EXPECT_TRUE(window->isVisible());
    // The main window is as it was: fixed in size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

TEST_F(TranscriptWindowTest, ASessionReadsAsCommandsRepliesAndFailures) {
    openTranscript();
    openPort(QStringLiteral("/dev/ttyUSB0"));
    clock.advance(milliseconds(1000));
    click(ui().BitBtn1);  // the disk test
    clock.advance(milliseconds(12));
    device()->deliver({113, 0});
    ASSERT_TRUE(receivedShows("113  0  "));
    clock.advance(milliseconds(200));
    form->Timer1Timer();  // one tick of the repeat test
    clock.advance(milliseconds(7));
    device()->deliver({10, 1});
    ASSERT_TRUE(receivedShows("10  1  "));
    device()->hangUp();
    ASSERT_TRUE(transcriptHas("✕ ReadFile Error!  the device hung up; the link ended"));
    click(ui().btnOpenCom);
    click(ui().BitBtn3);

    EXPECT_EQ(
        lines().join(u'\n').toStdString(),
        QStringList(
            {"● transcript started",
             "● opened /dev/ttyUSB0  9600 baud, 8 data bits, no parity, 1 stop bit",
             "→ 测试U盘是否连接:  3A 71 00", "←  113 0   +12 ms", "→ 获取版本号 (repeat)  3A 0A 00",
             "←  10 1   +7 ms", "✕ ReadFile Error!  the device hung up; the link ended",
             "● opened /dev/ttyUSB0  9600 baud, 8 data bits, no parity, 1 stop bit", "● closed"})
            .join(u'\n')
            .toStdString());
}

TEST_F(TranscriptWindowTest, WhatHappenedBeforeTheWindowWasFirstOpenedIsInIt) {
    openPort(QStringLiteral("/dev/ttyUSB0"));
    click(ui().BitBtn1);  // the disk test
    clock.advance(milliseconds(5));
    device()->deliver({113, 0});
    ASSERT_TRUE(receivedShows("113  0  "));
    ASSERT_EQ(session().window(), nullptr);
    auto* window = openTranscript();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(lines().join(u'\n').toStdString(),
              QStringList({"● transcript started",
                           "● opened /dev/ttyUSB0  9600 baud, 8 data bits, no parity, 1 stop bit",
                           "→ 测试U盘是否连接:  3A 71 00", "←  113 0   +5 ms"})
                  .join(u'\n')
                  .toStdString());
    // The bytes are the receive log's own: its clear leaves the record as it was.
    click(ui().BitBtn12);
    EXPECT_EQ(lines().last().toStdString(), "←  113 0   +5 ms");
}

// "Save as script…": the session through the window becomes a station script that sends its
// commands by name and expects what came back.
TEST_F(TranscriptWindowTest, SaveAsScriptWritesTheSessionAsAStationScript) {
    auto* window = openTranscript();
    trace::testing::FakeSaveDialogs dialogs;
    window->setDialogs(&dialogs);
    openPort(QStringLiteral("/dev/ttyUSB0"));
    click(ui().BitBtn1);  // the disk test
    clock.advance(milliseconds(30));
    device()->deliver({113, 0});
    ASSERT_TRUE(receivedShows("113  0  "));
    testsupport::ScratchDir dir;
    dialogs.answer = QString::fromStdString((dir / "会话.kxs").string());
    window->saveAsScript();
    EXPECT_EQ(dialogs.suggested, QStringLiteral("session.kxs"));
    EXPECT_TRUE(dialogs.failures.isEmpty());
    const auto script = testsupport::contentsOf(dir / "会话.kxs");
    ASSERT_TRUE(script);
    EXPECT_NE(script->find("\ndisk-test\nexpect 71 00 within 100ms\n"), std::string::npos)
        << *script;
}

// Mended: the bytes a failed send's purge gave up showed as sent, with nothing said.
TEST_F(TranscriptWindowTest, AFailedSendSaysWhichBytesThePurgeGaveUp) {
    openTranscript();
    openPort(QStringLiteral("/dev/ttyUSB0"));
    auto dev = device();
    int writes = 0;
    dev->onCall(platform::fakes::DeviceCall::WriteByte, [&] {
        if (++writes != 3) return;
        dev->reportQueuedOutput(2);  // the first two still in the driver
        dev->failNext(platform::fakes::DeviceCall::WriteByte);
    });
    click(ui().BitBtn1);  // the disk test: 3A 71 00
    const QStringList all = lines();
    const auto givenUp = all.indexOf(
        "✕ given up  3A 71 shown as sent, still in the driver; 00 not "
        "written");
    ASSERT_GE(givenUp, 0) << all.join(u'\n').toStdString();
    ASSERT_LT(givenUp + 1, all.size());
    EXPECT_TRUE(all[givenUp + 1].startsWith("✕ Send Failed!")) << all[givenUp + 1].toStdString();
}

// Mended: Windows showed the capture's path as C:/users/Public/…, not as its users write it.
TEST_F(TranscriptWindowTest, TheSuggestedCapturePathIsInTheSystemsOwnForm) {
    const QString path = form->session().suggestedCapturePath();
    EXPECT_EQ(path, QDir::toNativeSeparators(path));
#ifdef _WIN32
    EXPECT_FALSE(path.contains(u'/')) << path.toStdString();
#endif
}

TEST_F(TranscriptWindowTest, ACaptureHoldsTheLinesAndAFullDiskStopsItWithTheReason) {
    testsupport::ScratchDir dir;
    trace::testing::FakeSaveDialogs dialogs;
    session().setDialogs(&dialogs);
    auto* window = openTranscript();
    openPort(QStringLiteral("/dev/ttyUSB0"));

    // The suggested name: port and time, in the documents folder.
    dialogs.answer = QString::fromStdString((dir / "session.log").string());
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();
    EXPECT_TRUE(QFileInfo(dialogs.suggested).fileName().startsWith("kx620m-ttyUSB0-"));
    EXPECT_TRUE(dialogs.suggested.endsWith(".log"));
    auto* indicator = ui().StatusBar1->findChild<QLabel*>(QStringLiteral("captureIndicator"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisible());
    click(ui().BitBtn1);
    device()->deliver({113, 0});
    ASSERT_TRUE(receivedShows("113  0  "));
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();  // stop
    ASSERT_TRUE(waitUntil([&] { return session().capture() == nullptr; }));
    const auto captured = testsupport::contentsOf(dir / "session.log");
    ASSERT_TRUE(captured.has_value());
    // Every line from the start (with what the window held) to the stop, with the date.
    const QStringList fileLines =
        QString::fromStdString(*captured).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(fileLines.size(), 5);
    EXPECT_TRUE(fileLines[0].endsWith("● transcript started"));
    EXPECT_TRUE(fileLines[0].startsWith("2026-12-16 "));
    EXPECT_TRUE(fileLines.contains(QStringLiteral("2026-12-16 ") +
                                   session().transcript().line(3)));  // the disk test
    EXPECT_FALSE(indicator->isVisible());

#ifndef _WIN32  // no device stands in for a full disk on Windows
    // A disk that fails: the reason on the status line, in the transcript and in the window.
    dialogs.answer = QStringLiteral("/dev/full");
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();
    click(ui().BitBtn1);
    ASSERT_TRUE(waitUntil([&] { return session().capture() == nullptr; }));
    EXPECT_EQ(status(), "Capture stopped: /dev/full: No space left on device");
    EXPECT_TRUE(lines().contains("● capture stopped: /dev/full: No space left on device"));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "Capture stopped");
#endif
}

// Mended: a Save… during a capture wrote over the capture's state ("Saved x", and after a
// failed save "Saving x…" for good); the save also shows in the status bar's task progress.
TEST_F(TranscriptWindowTest, ASaveDuringACaptureKeepsTheCapturesStateApart) {
    testsupport::ScratchDir dir;
    trace::testing::FakeSaveDialogs dialogs;
    session().setDialogs(&dialogs);
    auto* window = openTranscript();
    auto* captureState = window->findChild<QLabel*>(QStringLiteral("captureState"));
    auto* saveState = window->findChild<QLabel*>(QStringLiteral("saveState"));
    ASSERT_NE(saveState, nullptr);
    dialogs.answer = QString::fromStdString((dir / "session.log").string());
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();
    ASSERT_EQ(captureState->text(), "Capturing to session.log");

    struct Case {
        const char* name;
        std::string path;
        QString shown;
        bool fails;
    };
    const Case cases[] = {
        {"a save", (dir / "saved.txt").string(), QStringLiteral("Saved saved.txt"), false},
        {"a failed save", (dir / "gone" / "x.txt").string(), QStringLiteral("Not saved"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* progress = ui().StatusBar1->findChild<QProgressBar*>(QStringLiteral("TaskProgress"));
        ASSERT_NE(progress, nullptr);
        dialogs.answer = QString::fromStdString(c.path);
        dialogs.failures.clear();
        window->save();
        ASSERT_TRUE(waitUntil([&] { return saveState->text() == c.shown; }))
            << saveState->text().toStdString();
        EXPECT_EQ(captureState->text(), "Capturing to session.log");
        EXPECT_EQ(dialogs.failures.size(), c.fails ? 1 : 0);
        EXPECT_FALSE(progress->isVisible());
    }
    EXPECT_TRUE(testsupport::contentsOf(dir / "saved.txt").has_value());
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();  // stop
    ASSERT_TRUE(waitUntil([&] { return session().capture() == nullptr; }));
}

#ifndef _WIN32
// Mended: a capture onto the open port's own device wrote the transcript onto the line.
TEST_F(TranscriptWindowTest, ACaptureOntoTheOpenPortsDeviceIsRefused) {
    trace::testing::FakeSaveDialogs dialogs;
    session().setDialogs(&dialogs);
    auto* window = openTranscript();
    openPort(QStringLiteral("/dev/null"));
    dialogs.answer = QStringLiteral("/dev/null");
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();
    EXPECT_EQ(session().capture(), nullptr);
    EXPECT_TRUE(status().startsWith("Capture not started: /dev/null: the device of the open port"))
        << status().toStdString();
}
#endif

#ifndef _WIN32
// A FIFO that a reader holds open and never reads: a write into it waits for good once the
// pipe is full.
class UnreadFifo {
  public:
    explicit UnreadFifo(const testsupport::ScratchDir& dir) : path_(dir / "fifo") {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~UnreadFifo() { ::close(reader_); }
    QString path() const { return QString::fromStdString(path_.string()); }
    bool full() const {
        int held = 0;
        return ::ioctl(reader_, FIONREAD, &held) == 0 &&
               held + 4096 > ::fcntl(reader_, F_GETPIPE_SZ);  // no room for a page
    }

  private:
    std::filesystem::path path_;
    int reader_ = -1;
};

// Mended: a capture into a medium that takes nothing went on saying "Capturing" while its
// queue's bound dropped lines: stopped() came only when the blocked write returned (never).
TEST_F(TranscriptWindowTest, ACaptureWhoseQueueIsFullSaysSoWhileItsWriteWaits) {
    testsupport::ScratchDir dir;
    UnreadFifo fifo(dir);
    trace::testing::FakeSaveDialogs dialogs;
    session().setDialogs(&dialogs);
    session().openWindow();
    auto* window = session().window();
    openPort(QStringLiteral("/dev/ttyUSB0"));
    dialogs.answer = fifo.path();
    window->findChild<QPushButton*>(QStringLiteral("capture"))->click();
    ASSERT_NE(session().capture(), nullptr);
    // About 16 MB of lines: each byte is "200 " in a reply's line.
    const std::vector<std::uint8_t> bytes(40000, 200);
    for (int i = 0; i < 120 && session().capture(); ++i) {
        click(ui().BitBtn1);
        device()->deliver(bytes);
        ASSERT_TRUE(receivedShows("200  "));
        ui().Memo2->clearText();
    }
    ASSERT_TRUE(waitUntil([&] { return session().capture() == nullptr; }));
    EXPECT_TRUE(status().startsWith("Capture stopped: the disk does not keep up: "))
        << status().toStdString();
    auto* indicator = ui().StatusBar1->findChild<QLabel*>(QStringLiteral("captureIndicator"));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "Capture stopped");
    EXPECT_TRUE(transcriptHas("● capture stopped: " + status().mid(17)));
    EXPECT_TRUE(fifo.full());  // the writer's write still waits
}

// Mended: SIGTERM (and any close) did not end the program while a capture's or a save's write
// into a stalled pipe was pending: the window's end joined the blocked writer. Now the write
// is given up, standard error says so, and the writer's thread ends.
TEST_F(TranscriptWindowTest, TheWindowsEndNeverWaitsOnAWriteNobodyTakes) {
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "a save" : "a capture");
        testsupport::ScratchDir dir;
        UnreadFifo fifo(dir);
        trace::testing::FakeSaveDialogs dialogs;
        session().setDialogs(&dialogs);
        session().openWindow();
        auto* window = session().window();
        openPort(QStringLiteral("/dev/ttyUSB0"));
        dialogs.answer = fifo.path();
        if (!save) window->findChild<QPushButton*>(QStringLiteral("capture"))->click();
        // Lines enough to fill the pipe several times over.
        const std::vector<std::uint8_t> bytes(4000, 200);
        for (int i = 0; i < 100; ++i) {
            click(ui().BitBtn1);
            device()->deliver(bytes);
            ASSERT_TRUE(receivedShows("200  "));
            ui().Memo2->clearText();
        }
        if (save) window->save();
        ASSERT_TRUE(waitUntil([&] { return fifo.full(); })) << status().toStdString();
        testsupport::CapturedStderr err;
        controls.reset();
        form.reset();  // returns: the pending write is given up, not joined
        EXPECT_TRUE(threads.joinAll(std::chrono::seconds(10)));
        const QString said = err.text();
        EXPECT_TRUE(said.contains(QStringLiteral("kx620m: gave up writing the %1 to %2")
                                      .arg(save ? "save" : "capture", fifo.path())))
            << said.toStdString();
        // A fresh window for the next row (the fixture's own).
        form = std::make_unique<TForm1>(
            WindowPlatform{ports, events, threads, boxes, pauser, desktop, detectedPorts, clock});
        controls = std::make_unique<WindowControls>(*form);
        form->show();
    }
}
#endif

class Reopen : public TranscriptWindowTest {
  public:
    Reopen() {
        detectedPorts.plugIn(kAdapter);
        session().reopen().setSettleTime(milliseconds(0));
        openTranscript();
    }
    void setReopen(bool on) {
        session().window()->findChild<QCheckBox*>(QStringLiteral("reopen"))->setChecked(on);
    }
    // The adapter is pulled: the line hangs up and the system forgets the device.
    void unplug() {
        device()->hangUp();
        ASSERT_TRUE(waitUntil([&] { return status() == "Port is Closed!"; }));
        detectedPorts.unplug(kAdapter.path);
    }
    void plugBackAs(const QString& path) {
        auto port = kAdapter;
        port.path = path;
        detectedPorts.plugIn(port);
    }
};

TEST_F(Reopen, TheSameAdapterOnAnotherNodeIsOpenedAgainAndTheRepeatTestResumes) {
    setReopen(true);
    openPort(kAdapter.path);
    ui().ComboBox2->setCurrentText(QStringLiteral("115200"));  // not what the open used
    click(ui().BitBtn11);                                      // the repeat test
    unplug();
    EXPECT_FALSE(ui().Timer1->isActive());
    plugBackAs(QStringLiteral("/dev/ttyUSB1"));
    ASSERT_TRUE(waitUntil([&] { return status() == "Receiving Data..."; }));
    EXPECT_EQ(fakePorts.openedNames().back(), "/dev/ttyUSB1");
    EXPECT_EQ(device()->appliedSettings().baudRate, 9600u);
    EXPECT_TRUE(ui().Timer1->isActive());
    EXPECT_TRUE(
        lines().contains("● reopened /dev/ttyUSB1  9600 baud, 8 data bits, no parity, 1 stop bit"));
}

TEST_F(Reopen, NothingIsReopenedWithoutTheOptionOrAfterTheOperatorsClose) {
    struct Case {
        const char* name;
        bool option;
        std::function<void(Reopen&)> meanwhile;
    };
    const Case cases[] = {
        {"the option off", false, [](Reopen&) {}},
        {"the close button", true, [](Reopen& t) { t.click(t.ui().BitBtn3); }},
        {"the option turned off", true, [](Reopen& t) { t.setReopen(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setReopen(c.option);
        openPort(kAdapter.path);
        const auto opens = fakePorts.openedNames().size();
        unplug();
        c.meanwhile(*this);
        plugBackAs(kAdapter.path);
        QTest::qWait(50);
        EXPECT_EQ(fakePorts.openedNames().size(), opens);
        EXPECT_TRUE(ui().btnOpenCom->isEnabled());
        EXPECT_FALSE(session().reopen().waiting());
    }
}

TEST_F(Reopen, TheSettingsGroupsBoxAndTheTranscriptsAreOneSetting) {
    auto* inWindow = session().window()->findChild<QCheckBox*>(QStringLiteral("reopen"));
    auto* inSettings = form->findChild<QCheckBox*>(QStringLiteral("reopenOnReturn"));
    ASSERT_NE(inSettings, nullptr);
    ASSERT_EQ(inSettings->parentWidget(), ui().GroupBox1);
    EXPECT_FALSE(inSettings->isChecked());
    inSettings->click();
    EXPECT_TRUE(inWindow->isChecked());
    EXPECT_TRUE(form->session().reopenEnabled());
    inWindow->click();
    EXPECT_FALSE(inSettings->isChecked());
    EXPECT_FALSE(form->session().reopenEnabled());
    // Turned on in the settings group, before the transcript window was ever opened: a
    // window made later shows it, and the adapter is reopened.
    inSettings->click();
    delete session().window();
    openTranscript();
    EXPECT_TRUE(session().window()->findChild<QCheckBox*>(QStringLiteral("reopen"))->isChecked());
    openPort(kAdapter.path);
    const auto opens = fakePorts.openedNames().size();
    unplug();
    plugBackAs(kAdapter.path);
    ASSERT_TRUE(waitUntil([&] { return status() == "Receiving Data..."; }));
    EXPECT_EQ(fakePorts.openedNames().size(), opens + 1);
}

TEST_F(Reopen, TwentyUnplugReplugCyclesEachReopenOnce) {
    setReopen(true);
    openPort(kAdapter.path);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        const auto opens = fakePorts.openedNames().size();
        unplug();
        plugBackAs(kAdapter.path);
        ASSERT_TRUE(waitUntil([&] { return status() == "Receiving Data..."; }));
        EXPECT_EQ(fakePorts.openedNames().size(), opens + 1);
        device()->deliver({static_cast<std::uint8_t>(cycle)});
        ASSERT_TRUE(receivedShows(QString::number(cycle) + "  "));
    }
    EXPECT_EQ(lines().filter("● reopened").size(), 20);
}

}  // namespace
}  // namespace shell::testing
