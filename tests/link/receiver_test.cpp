// The receiver against the fake device: the handshake, the reads, and every failure, with
// the mended ones (no hang, no release twice, no use of a released port).
#include <future>

#include "link_fixture.h"
#include "trace/trace_format.h"

namespace kxlink::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class Receiver : public LinkFixture {};

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST_F(Receiver, StartWithThePortClosedDoesNothingElse) {
    view.receiveLog = "kept";
    link.receiverStart();
    EXPECT_EQ(view.statuses, QStringList{"Port is not Opened"});
    EXPECT_EQ(view.receiveLog, "kept");
    EXPECT_EQ(threads.started(), 0);
}

TEST_F(Receiver, BytesAreTracedInDecimalOnOneLine) {
    openPort();
    device()->deliver(bytesOf({58, 0, 255}));
    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(view.receiveLog, "58  0  255  ");
}

TEST_F(Receiver, AtMostOneNotificationIsOutstanding) {
    openPort();
    device()->deliver(bytesOf({1}));
    ASSERT_TRUE(post->waitForPending(1, seconds(5)));
    // More bytes while the first notification is not handled: no second post.
    device()->deliver(bytesOf({2}));
    device()->deliver(bytesOf({3}));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(post->postCount(), 1);

    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(view.receiveLog, "1  2  3  ");
    EXPECT_EQ(view.receiveAppends, 1);  // all of them in one go
}

TEST_F(Receiver, BytesAlreadyReadAreNotAnnouncedAgain) {
    openPort();
    device()->deliver(bytesOf({1, 2}));
    ASSERT_TRUE(deliverNotifications());
    // Longer than the spacing: a second notification, had there been one, would be posted.
    std::this_thread::sleep_for(kHandOffSpacing * 10);
    EXPECT_EQ(post->postCount(), 1);
    EXPECT_EQ(view.receiveLog, "1  2  ");
}

TEST_F(Receiver, ABusyLineIsHandedOverInBatchesNoMoreOftenThanTheSpacing) {
    openPort();
    std::vector<std::uint8_t> sent;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        const auto piece = bytesOf({i % 256});
        device()->deliver(piece);
        sent.push_back(piece[0]);
        for (auto source : post->takeAll()) link.onNotification(source);
        std::this_thread::sleep_for(milliseconds(1));
    }
    while (view.receiveLog.size() < trace::decimalTrace(sent.data(), sent.size()).size())
        ASSERT_TRUE(deliverNotifications());
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(view.receiveLog, trace::decimalTrace(sent.data(), sent.size()));
    // The first hand-off is at once, each later one at least the spacing after the previous.
    EXPECT_LE(post->postCount(), 1 + elapsed / kHandOffSpacing);
}

TEST_F(Receiver, AFastLineIsHandedOverWithoutPacing) {
    openPort();
    // Each hand-off finds more queued than a hold lets build up: the line outruns any rate.
    const std::vector<std::uint8_t> piece(kxlink::HandOffPacer::kOutranHandOff + 1, 7);
    const int pieces = 30;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pieces; ++i) {
        device()->deliver(piece);
        ASSERT_TRUE(deliverNotifications());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(post->postCount(), pieces);
    // Paced, the pieces after the first would take at least the spacing each.
    EXPECT_LT(elapsed, (pieces - 1) * kHandOffSpacing);
}

// A program without a window (the station runner) takes each reply as it comes: a slow
// line's arrivals are not held to one hand-off a frame, or a command a reply would wait for
// the next frame's tick.
TEST(ReceiverUnpaced, ASlowLinesArrivalsAreHandedOverAtOnce) {
    LinkHarness h;
    SerialLink unpaced{{h.ports, h.events, h.threads, h.post, h.boxes, h.pauser, h.clock, false},
                       h.view};
    unpaced.open(LinkHarness::defaultRequest());
    const int pieces = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pieces; ++i) {
        h.device()->deliver(bytesOf({i}));
        ASSERT_TRUE(h.post->waitForPending(1, std::chrono::seconds(5)));
        for (auto source : h.post->takeAll()) unpaced.onNotification(source);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(h.post->postCount(), pieces);
    // Paced, each arrival after the first would wait the spacing after the one before.
    EXPECT_LT(elapsed, (pieces - 1) * kHandOffSpacing);
    unpaced.shutDown();
}

TEST_F(Receiver, ANotificationWithNothingQueuedStillEndsTheHandshake) {
    openPort();
    device()->reportQueued(0);
    device()->deliver(bytesOf({9}));
    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(view.receiveLog, "");
    EXPECT_EQ(device()->count(DeviceCall::Read), 0);
    // The handshake is idle again: the byte still queued brings the next notification.
    device()->reportQueued(std::nullopt);
    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(view.receiveLog, "9  ");
}

TEST_F(Receiver, AQueueLargerThanTheBufferIsReadInOrderAcrossSeveralReads) {
    openPort();
    std::vector<std::uint8_t> sent(3000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
    device()->deliver(sent);
    ASSERT_TRUE(deliverNotifications());

    EXPECT_EQ(view.receiveLog, trace::decimalTrace(sent.data(), sent.size()));
    EXPECT_GE(device()->count(DeviceCall::Read), 3);
}

TEST_F(Receiver, AFailedClearKeepsReceptionGoing) {
    openPort();
    device()->failNext(DeviceCall::ClearErrors);
    device()->deliver(bytesOf({1}));
    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(boxes.texts(BoxKind::Notice), QStringList{"ClearCommError !"});
    EXPECT_EQ(device()->purges(), std::vector<std::uint32_t>{0x0A});

    device()->deliver(bytesOf({42}));
    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(view.receiveLog, "42  ");
}

TEST_F(Receiver, AFailedReadEndsTheLinkOnce) {
    openPort();
    auto dev = device();
    auto watchFlag = link.state().WatchRunning;
    dev->failNext(DeviceCall::Read);
    dev->deliver(bytesOf({1}));
    ASSERT_TRUE(deliverNotifications());

    EXPECT_EQ(boxes.texts(BoxKind::Notice), QStringList{"ReadFile Error!"});
    EXPECT_EQ(boxes.shown()[0].reason, "injected failure");
    EXPECT_FALSE(watchFlag->load());
    EXPECT_FALSE(link.state().holdsAnything());
    // The window is left as after a close: a dead line is not shown as alive.
    EXPECT_FALSE(link.state().PortOpen);
    EXPECT_TRUE(view.openButtonEnabled);
    EXPECT_EQ(view.status(), "Port is Closed!");
    EXPECT_EQ(dev->releaseCount(), 1);
    expectEveryEventReleasedOnce();
    EXPECT_TRUE(watchersEnd());

    link.sendByte(0x3A);
    EXPECT_EQ(view.status(), "Port is not Open");
    EXPECT_TRUE(dev->written().empty());

    link.close();
    EXPECT_EQ(view.status(), "Port is not Open!");
    EXPECT_EQ(dev->releaseCount(), 1);
    expectEveryEventReleasedOnce();
    openPort();
    EXPECT_EQ(view.status(), "Receiving Data...");
}

TEST_F(Receiver, AHungUpDeviceIsReportedOnceWithoutSpinning) {
    openPort();
    auto dev = device();
    dev->deliver(bytesOf({7, 8}));
    dev->hangUp();
    // The bytes that came before the hang-up are kept; then one notice.
    for (int i = 0; i < 3 && boxes.shown().empty(); ++i) {
        if (!post->waitForPending(1, seconds(2))) break;
        deliverNotifications();
    }
    EXPECT_EQ(view.receiveLog, "7  8  ");
    EXPECT_EQ(boxes.texts(BoxKind::Notice), QStringList{"ReadFile Error!"});
    EXPECT_TRUE(watchersEnd());
    EXPECT_LT(dev->count(DeviceCall::WaitEvent), 10);

    link.close();
    openPort();
    EXPECT_EQ(view.status(), "Receiving Data...");
}

// A click or a tick while "ReadFile Error!" is up finds the link already ended: nothing is
// written to the failed device and the operator is not told a second time.
TEST_F(Receiver, ASendDuringTheReadFailureNoticeWritesNothing) {
    boxes.whileShown([this](const platform::fakes::ShownBox& box) {
        if (box.kind == BoxKind::Notice) link.sendByte(0x3A);
    });
    openPort();
    auto dev = device();
    dev->hangUp();
    ASSERT_TRUE(deliverNotifications());

    EXPECT_EQ(boxes.texts(BoxKind::Notice), QStringList{"ReadFile Error!"});
    EXPECT_TRUE(boxes.texts(BoxKind::Simple).isEmpty());
    EXPECT_TRUE(dev->written().empty());
    // The window was shown closed before the box went up; the click's own answer is the last.
    EXPECT_EQ(view.statuses.mid(view.statuses.size() - 2),
              (QStringList{"Port is Closed!", "Port is not Open"}));
    EXPECT_EQ(dev->releaseCount(), 1);
    expectEveryEventReleasedOnce();
}

// Mended: while the failure's box was up, the window still said "Receiving Data...", the open
// button stayed disabled and the device (its lock file included) stayed held until the
// operator dismissed the box. Now the box goes up over a window already as after a close.
TEST(LinkFailure, TheDeviceIsReleasedBeforeTheBoxGoesUp) {
    using platform::fakes::BoxKind;
    using platform::fakes::DeviceCall;
    const struct {
        const char* what;
        BoxKind kind;
        QString text;
        std::function<void(LinkHarness&)> fail;
    } cases[] = {
        {"a failed read", BoxKind::Notice, "ReadFile Error!",
         [](LinkHarness& h) {
             h.device()->failNext(DeviceCall::Read);
             h.device()->deliver(bytesOf({1}));
             ASSERT_TRUE(h.deliverNotifications());
         }},
        {"a hang-up", BoxKind::Notice, "ReadFile Error!",
         [](LinkHarness& h) {
             h.device()->hangUp();
             ASSERT_TRUE(h.deliverNotifications());
         }},
        {"a failed write", BoxKind::Simple, "Send Failed!",
         [](LinkHarness& h) {
             h.device()->failNext(DeviceCall::WriteByte);
             h.link.sendByte(0x3A);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkHarness h;
        h.openPort();
        auto dev = h.device();
        struct {
            bool seen = false;
            QString status;
            bool openEnabled = false;
            int releases = 0;
            bool holdsAnything = true;
        } whileUp;
        h.boxes.whileShown([&](const platform::fakes::ShownBox& box) {
            if (box.text != c.text) return;
            whileUp = {true, h.view.status(), h.view.openButtonEnabled, dev->releaseCount(),
                       h.link.state().holdsAnything()};
        });
        c.fail(h);

        EXPECT_EQ(h.boxes.texts(c.kind), QStringList{c.text});
        ASSERT_TRUE(whileUp.seen);
        EXPECT_EQ(whileUp.status, "Port is Closed!");
        EXPECT_TRUE(whileUp.openEnabled);
        EXPECT_EQ(whileUp.releases, 1);
        EXPECT_FALSE(whileUp.holdsAnything);
        // Nothing is done twice once the box is gone.
        EXPECT_EQ(dev->releaseCount(), 1);
        EXPECT_EQ(h.view.status(), "Port is Closed!");
        h.expectEveryEventReleasedOnce();
    }
}

TEST_F(Receiver, AFailedThreadStartIsReportedAndTheStartGoesOn) {
    threads.failNext();
    openPort();
    EXPECT_EQ(boxes.texts(BoxKind::Owned), QStringList{"No CreateThread!"});
    EXPECT_TRUE(device()->dtrRaised());
    EXPECT_EQ(view.status(), "Receiving Data...");
    EXPECT_EQ(view.receiveClears, 1);
    link.close();
    expectEveryEventReleasedOnce();
}

TEST_F(Receiver, AWatcherWithoutItsEventEnds) {
    events.failCreation(2);  // the two of the open come first
    openPort();
    EXPECT_TRUE(watchersEnd());
    EXPECT_EQ(boxes.texts(BoxKind::Notice), QStringList{"overlapped.hEvent Create Error !"});
    link.close();
    EXPECT_EQ(view.status(), "Port is Closed!");
}

TEST_F(Receiver, AFailedPostEndsTheWatcherAndTheCloseStillFinishes) {
    openPort();
    post->failPosts(true);
    device()->deliver(bytesOf({1}));
    EXPECT_TRUE(watchersEnd());
    EXPECT_EQ(boxes.texts(BoxKind::Notice), QStringList{"PostMessage Error !"});
    link.close();  // would wait for good on the never-signalled handshake
    EXPECT_EQ(view.status(), "Port is Closed!");
    expectEveryEventReleasedOnce();
}

// A close with a notification queued but not handled finishes, and the notification, when
// the window's loop gets to it, reads nothing from the released port.
TEST_F(Receiver, CloseWithANotificationOutstandingDropsIt) {
    openPort();
    auto dev = device();
    dev->deliver(bytesOf({1}));
    ASSERT_TRUE(post->waitForPending(1, seconds(5)));
    link.close();
    EXPECT_EQ(view.status(), "Port is Closed!");
    EXPECT_TRUE(watchersEnd());

    const int readsBefore = dev->count(DeviceCall::Read) + dev->count(DeviceCall::ClearErrors);
    for (auto source : post->takeAll()) link.onNotification(source);
    EXPECT_EQ(dev->count(DeviceCall::Read) + dev->count(DeviceCall::ClearErrors), readsBefore);
    EXPECT_EQ(view.receiveLog, "");

    // Nor does it touch the next session.
    openPort();
    device()->deliver(bytesOf({5}));
    ASSERT_TRUE(deliverNotifications());
    EXPECT_EQ(view.receiveLog, "5  ");
}

// The operator closes the port while the handler's notice box is up; when the box is
// dismissed the handler goes on without touching what the close released.
TEST_F(Receiver, CloseWhileTheHandlersNoticeIsUp) {
    // A failed read has ended the link before its box goes up: the close finds it closed.
    const std::pair<DeviceCall, const char*> cases[] = {
        {DeviceCall::ClearErrors, "Port is Closed!"},
        {DeviceCall::Read, "Port is not Open!"},
    };
    for (const auto& [failing, status] : cases) {
        LinkHarness h;
        h.boxes.whileShown([&h](const platform::fakes::ShownBox& box) {
            if (box.kind == platform::fakes::BoxKind::Notice) h.link.close();
        });
        h.openPort();
        auto dev = h.device();
        dev->failNext(failing);
        dev->deliver(bytesOf({1}));
        ASSERT_TRUE(h.deliverNotifications());

        EXPECT_EQ(h.view.status(), status);
        EXPECT_EQ(dev->releaseCount(), 1);
        h.expectEveryEventReleasedOnce();
        EXPECT_TRUE(h.watchersEnd());
        EXPECT_TRUE(h.view.openButtonEnabled);
    }
}

// A close that comes before the new watcher has begun still stops it.
TEST_F(Receiver, CloseBeforeTheWatcherBeginsStopsIt) {
    struct DeferredStarter : platform::ThreadStarter {
        platform::Status start(std::function<void()> body) override {
            bodies.push_back(std::move(body));
            return platform::Status::success();
        }
        std::vector<std::function<void()>> bodies;
    } deferred;
    RecordingView v;
    SerialLink deferredLink{{ports, events, deferred, post, boxes, pauser}, v};
    deferredLink.open(defaultRequest());
    deferredLink.close();

    ASSERT_EQ(deferred.bodies.size(), 1u);
    auto finished = std::async(std::launch::async, deferred.bodies[0]);
    EXPECT_EQ(finished.wait_for(seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace kxlink::testing
