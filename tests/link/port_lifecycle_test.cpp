// Opening and closing the port against the fake device.
#include "link_fixture.h"

namespace kxlink::testing {
namespace {

using platform::LineSettings;
using platform::Parity;
using platform::StopBits;

class PortLifecycle : public LinkFixture {};

TEST_F(PortLifecycle, OpenConfiguresTheDeviceAndStartsReceiving) {
    openPort();

    EXPECT_EQ(view.statuses,
              (QStringList{"Connecting...", "System Has Connected to COM3", "Receiving Data..."}));
    EXPECT_TRUE(link.state().PortOpen);
    EXPECT_FALSE(view.openButtonEnabled);
    EXPECT_EQ(ports.openedNames(), std::vector<std::string>{"COM3"});
    auto dev = device();
    EXPECT_EQ(dev->appliedSettings(), (LineSettings{9600, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(dev->eventMask(), platform::kEventRxChar);
    // Several times what a paced hand-off may let queue up.
    EXPECT_EQ(dev->queueSizes(), std::make_pair(16384u, 1024u));
    EXPECT_GE(16384u, 4 * kxlink::HandOffPacer::kQueueAllowance);
    EXPECT_EQ(dev->timeouts().readInterval, platform::CommTimeouts::kMaxTimeout);
    EXPECT_TRUE(dev->dtrRaised());
    EXPECT_EQ(view.receiveClears, 1);
    EXPECT_EQ(threads.started(), 1);
    EXPECT_TRUE(boxes.shown().empty());
}

// Baud rate and byte size arrive as text and are parsed by the open, while parity and stop bits
// arrive as enum values and must pass through unchanged. The rows cover a rate outside the usual
// list (250000), a hexadecimal one ($2580 is 9600) and blanks around the number.
TEST_F(PortLifecycle, SettingsComeFromTheBoxesAsTyped) {
    struct Case {
        QString baud, byteSize;
        Parity parity;
        StopBits stopBits;
        LineSettings expected;
    };
    const Case cases[] = {
        {"19200", "8", Parity::None, StopBits::One, {19200, 8, Parity::None, StopBits::One}},
        {"250000", "7", Parity::Even, StopBits::Two, {250000, 7, Parity::Even, StopBits::Two}},
        {"$2580", "8", Parity::Odd, StopBits::One, {9600, 8, Parity::Odd, StopBits::One}},
        {" 4800",
         "5",
         Parity::Mark,
         StopBits::OnePointFive,
         {4800, 5, Parity::Mark, StopBits::OnePointFive}},
        // Blanks after the number are taken as blanks before it are.
        {"4800  ", "7 ", Parity::None, StopBits::One, {4800, 7, Parity::None, StopBits::One}},
    };
    for (const auto& c : cases) {
        auto request = defaultRequest();
        request.baudRate = c.baud;
        request.byteSize = c.byteSize;
        request.parity = c.parity;
        request.stopBits = c.stopBits;
        openPort(request);
        EXPECT_EQ(device()->appliedSettings(), c.expected) << c.baud.toStdString();
        // The link is the fixture's and is shared by all rows, so it is closed before the next row
        // opens it.
        link.close();
    }
}

// The name must not be trimmed, put in upper case or checked on the way: "COM3 " keeps its blank,
// and even an empty name gets as far as the device layer.
TEST_F(PortLifecycle, PortNameReachesTheDeviceLayerExactly) {
    for (QString name : {"com3", "COM3 ", "", "/dev/ttyUSB0"}) {
        auto request = defaultRequest();
        request.portName = name;
        openPort(request);
        EXPECT_EQ(ports.openedNames().back(), name.toStdString());
        link.close();
    }
}

// One row per way the open can fail: what the operator is told, and that nothing stays held.
TEST_F(PortLifecycle, EveryFailedOpenReportsAndReleasesEverything) {
    // Each row breaks one step of the open. Notices and errors are separate lists because they are
    // different kinds of box; comparing both also catches a message shown in the wrong kind.
    struct Case {
        const char* what;
        // Runs before the open and may change the harness (a failure on cue) or the request (a bad
        // text).
        std::function<void(LinkHarness&, PortRequest&)> arrange;
        QStringList notices;
        QStringList errors;
        QString status;
        // Counts the events that were really created, which shows how far the open got: the
        // handshake event is creation 0 and the read event creation 1, so a failure at the read
        // event leaves 1. Bad numbers leave 2, since they are found after both events exist.
        int eventsCreated;
    };
    std::vector<Case> cases = {
        {"handshake event",
         [](auto& f, auto&) { f.events.failCreation(0); },
         {"CreateEvent Error!"},
         {},
         "Open Failed!",
         0},
        {"read event",
         [](auto& f, auto&) { f.events.failCreation(1); },
         {"CreateEvent Error!"},
         {},
         "Open Failed",
         1},
        {"device",
         [](auto& f, auto&) { f.ports.failOpen(); },
         {"Open Failed!"},
         {},
         "Open Failed",
         2},
        {"settings refused",
         [](auto& f, auto&) { f.ports.nextDevice()->refuseLineSettings(true); },
         {},
         {},
         "Set COM Failed!",
         2},
        {"event mask",
         [](auto& f, auto&) { f.ports.nextDevice()->failNext(DeviceCall::SetEventMask); },
         {"SetCommMask Error !"},
         {},
         "Open Failed",
         2},
        {"baud rate 0", [](auto&, auto& r) { r.baudRate = "0"; }, {}, {}, "Set COM Failed!", 2},
        {"negative baud rate",
         [](auto&, auto& r) { r.baudRate = "-9600"; },
         {},
         {},
         "Set COM Failed!",
         2},
        {"baud text",
         [](auto&, auto& r) { r.baudRate = "96OO"; },
         {},
         {"'96OO' is not a valid integer value"},
         "Open Failed",
         2},
        {"data bits text",
         [](auto&, auto& r) { r.byteSize = ""; },
         {},
         {"'' is not a valid integer value"},
         "Open Failed",
         2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkHarness row;  // a fresh link per row, sharing nothing with the other rows
        auto request = defaultRequest();
        c.arrange(row, request);
        row.link.open(request);

        EXPECT_EQ(row.boxes.texts(BoxKind::Notice), c.notices);
        EXPECT_EQ(row.boxes.texts(BoxKind::Error), c.errors);
        EXPECT_EQ(row.view.status(), c.status);
        EXPECT_FALSE(row.link.state().PortOpen);
        EXPECT_FALSE(row.link.state().holdsAnything());
        EXPECT_TRUE(row.view.openButtonEnabled);
        // A watcher must not start before every step of the open has succeeded, or it would run on
        // a device that is being released.
        EXPECT_EQ(row.threads.started(), 0);
        EXPECT_EQ(static_cast<int>(row.events.created().size()), c.eventsCreated);
        row.expectEveryEventReleasedOnce();
        // The device may be null in rows that fail before one is opened. Where there is one, it
        // must be released exactly once.
        if (auto dev = row.ports.lastDevice()) {
            EXPECT_EQ(dev->releaseCount(), 1);
        }

        // The port can be opened once the cause is gone.
        row.ports.nextDevice();
        // Uses a default request, not the row's, so a bad text in the request is gone as well.
        row.link.open(defaultRequest());
        EXPECT_TRUE(row.link.state().PortOpen);
        EXPECT_EQ(row.view.status(), "Receiving Data...");
    }
}

// Mended: a refused setting showed only "Set COM Failed!", and data bits 264 opened with 8
// (the low 8 bits of the number). The text stays; the reason comes beside it.
TEST_F(PortLifecycle, RefusedSettingsSayWhyBesideTheStatus) {
    // Pins the numbers as they are judged after parsing: $FFFFFFFF is read as a signed 32-bit
    // value and so is reported as baud rate -1. 264 is 0x108, whose low byte is 8, so the range
    // has to be checked before the number is narrowed.
    const struct {
        QString baud, byteSize;
        const char* reason;
    } cases[] = {
        {"0", "8", "baud rate 0: must be above 0"},
        {"-1", "8", "baud rate -1: must be above 0"},
        {"$FFFFFFFF", "8", "baud rate -1: must be above 0"},
        {"9600", "4", "data bits 4: must be 5 to 8"},
        {"9600", "9", "data bits 9: must be 5 to 8"},
        {"9600", "0", "data bits 0: must be 5 to 8"},
        {"9600", "264", "data bits 264: must be 5 to 8"},
        {"9600", "-8", "data bits -8: must be 5 to 8"},
        {"9600", "2147483647", "data bits 2147483647: must be 5 to 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.baud + " baud, " + c.byteSize + " data bits").toStdString());
        LinkHarness row;
        auto request = defaultRequest();
        request.baudRate = c.baud;
        request.byteSize = c.byteSize;
        row.link.open(request);

        EXPECT_EQ(row.view.status(), "Set COM Failed!");
        EXPECT_EQ(row.view.reason(), c.reason);
        // The reason travels with the status, so a refused setting raises no box for the operator
        // to dismiss.
        EXPECT_TRUE(row.boxes.shown().empty());
        EXPECT_FALSE(row.link.state().PortOpen);
        EXPECT_FALSE(row.link.state().holdsAnything());
        EXPECT_TRUE(row.view.openButtonEnabled);
        EXPECT_EQ(row.ports.lastDevice()->releaseCount(), 1);
        // The next status is not given the old reason.
        row.link.open(defaultRequest());
        EXPECT_EQ(row.view.status(), "Receiving Data...");
        EXPECT_EQ(row.view.reason(), "");
    }
    // The device's own refusal, in its own words.
    ports.nextDevice()->refuseLineSettings(true);
    // Runs on the fixture's own link, which the rows above have not touched.
    openPort();
    EXPECT_EQ(view.status(), "Set COM Failed!");
    EXPECT_EQ(view.reason(), "the device refused the line settings");
}

// The notice boxes of the open leave the window usable: the operator may click the open
// button again before the first open goes on. The later open then owns the link.
TEST_F(PortLifecycle, AnOpenRetriedWhileItsNoticeIsUpLeavesTheRetryInCharge) {
    struct Case {
        const char* what;
        std::function<void(LinkHarness&)> arrange;
    };
    // Just the failures that raise a notice box are listed, because the retry is made from inside
    // that box.
    const Case cases[] = {
        {"handshake event", [](auto& h) { h.events.failCreation(0); }},
        {"read event", [](auto& h) { h.events.failCreation(1); }},
        {"device", [](auto& h) { h.ports.failOpen(); }},
        {"event mask", [](auto& h) { h.ports.nextDevice()->failNext(DeviceCall::SetEventMask); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkHarness h;
        // Kept so that its releases can still be counted at the end if the retry was given another
        // device.
        auto first = h.ports.nextDevice();
        c.arrange(h);
        bool retried = false;
        // The hook opens the port again in the middle of the first open. exchange sets the flag
        // before that nested open runs, so a box raised by the retry itself could not start a
        // third one.
        h.boxes.whileShown([&](const platform::fakes::ShownBox&) {
            if (!std::exchange(retried, true)) h.link.open(defaultRequest());
        });
        h.link.open(defaultRequest());

        // Without this, a row whose box never appeared would pass as a plain open. A failure here
        // ends the whole test, not just the row.
        ASSERT_TRUE(retried);
        // By now the first open has resumed after its box and returned. It must notice that the
        // link has moved on: cleaning up or setting its failure status here would close the
        // retry's port or hide its "Receiving Data...".
        EXPECT_TRUE(h.link.state().PortOpen);
        EXPECT_TRUE(h.link.state().holdsAnything());
        EXPECT_FALSE(h.view.openButtonEnabled);
        EXPECT_EQ(h.view.status(), "Receiving Data...");

        h.link.close();
        EXPECT_EQ(h.view.status(), "Port is Closed!");
        EXPECT_TRUE(h.view.openButtonEnabled);
        EXPECT_EQ(h.ports.lastDevice()->releaseCount(), 1);
        if (first != h.ports.lastDevice()) {
            // At most once rather than exactly once, since in some rows this device may never have
            // been opened.
            EXPECT_LE(first->releaseCount(), 1);
        }
        h.expectEveryEventReleasedOnce();
    }
}

TEST_F(PortLifecycle, CloseReleasesEachHandleOnceAndStopsTheWatcher) {
    openPort();
    auto dev = device();
    link.close();

    EXPECT_EQ(view.status(), "Port is Closed!");
    EXPECT_FALSE(link.state().PortOpen);
    EXPECT_TRUE(view.openButtonEnabled);
    EXPECT_FALSE(link.state().holdsAnything());
    // The device is kept alive by dev, so its state can still be read after the link has let go of
    // it.
    EXPECT_EQ(dev->eventMask(), 0u);
    // Exactly one purge, made with the four low bits set.
    EXPECT_EQ(dev->purges(), std::vector<std::uint32_t>{0x0F});
    EXPECT_EQ(dev->releaseCount(), 1);
    // Waits for the watcher to end before counting, since an event may still be in use until then.
    expectEveryEventReleasedOnce();
    EXPECT_TRUE(watchersEnd());
}

TEST_F(PortLifecycle, CloseWhenNotOpenOnlySaysSo) {
    link.close();
    EXPECT_EQ(view.statuses, QStringList{"Port is not Open!"});
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PortLifecycle, ReopenUsesFreshHandles) {
    openPort();
    auto first = device();
    link.close();
    // Planted so that the check below proves the second open emptied the log, rather than finding
    // it empty anyway.
    view.receiveLog = "old";
    openPort();
    auto second = device();

    EXPECT_NE(first, second);
    EXPECT_EQ(first->releaseCount(), 1);
    // The second device is in use at this point, so a release counted here would mean the first
    // close reached the wrong handle.
    EXPECT_EQ(second->releaseCount(), 0);
    EXPECT_EQ(view.receiveLog, "");  // the receiver start empties the log
    EXPECT_EQ(threads.started(), 2);
    link.close();
    expectEveryEventReleasedOnce();
    EXPECT_TRUE(watchersEnd());
}

TEST_F(PortLifecycle, ShutDownWithThePortOpenLeavesNoWatcherBehind) {
    openPort();
    device()->deliver({1, 2, 3});
    // Makes sure the watcher has seen the bytes and posted its notification before the shutdown.
    // The notification is deliberately left in the queue, so shutDown has to end a watcher whose
    // bytes the window has not read.
    ASSERT_TRUE(post->waitForPending(1, std::chrono::seconds(5)));
    link.shutDown();
    // Waits at most five seconds, so a watcher that does not stop shows up as a failure instead of
    // hanging the run.
    EXPECT_TRUE(watchersEnd());
    EXPECT_EQ(device()->releaseCount(), 1);
    expectEveryEventReleasedOnce();
}

}  // namespace
}  // namespace kxlink::testing
