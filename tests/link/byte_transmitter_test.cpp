// SendByte against the fake device: the good paths, and the failure path with what follows.
#include "link_fixture.h"

namespace kxlink::testing {
namespace {

using std::chrono::milliseconds;

class ByteTransmitter : public LinkFixture {};

TEST_F(ByteTransmitter, WithThePortClosedNothingIsWritten) {
    link.sendByte(0x3A);
    EXPECT_EQ(view.statuses, QStringList{"Port is not Open"});
    EXPECT_EQ(view.sendLog, "");
    EXPECT_TRUE(pauser.pauses().empty());
}

TEST_F(ByteTransmitter, WritesTracesAndPausesPerByte) {
    openPort();
    // Once the watcher waits on the device, it has made its own event.
    for (int i = 0; i < 5000 && !device()->waiting(); ++i)
        std::this_thread::sleep_for(milliseconds(1));
    const std::size_t eventsBefore = events.created().size();
    view.statuses.clear();
    for (std::uint8_t b : {58, 113, 0, 10, 255}) link.sendByte(b);

    EXPECT_EQ(device()->written(), (std::vector<std::uint8_t>{58, 113, 0, 10, 255}));
    EXPECT_EQ(view.sendLog, " 0x3A 0x71 0x00 0x0A 0xFF");
    EXPECT_EQ(view.statuses.mid(0, 2),
              (QStringList{"Sending Data...", "System has Sended 1 Bytes"}));
    EXPECT_EQ(pauser.pauses(), std::vector<milliseconds>(5, milliseconds(1)));
    // The write record's event lives for one call only.
    auto created = events.created();
    ASSERT_EQ(created.size(), eventsBefore + 5u);
    for (std::size_t i = eventsBefore; i < created.size(); ++i)
        EXPECT_EQ(created[i]->releaseCount(), 1);
}

TEST_F(ByteTransmitter, ADeferredWriteIsWaitedFor) {
    openPort();
    device()->holdWrites(true);
    std::thread releaser([dev = device()] {
        std::this_thread::sleep_for(milliseconds(50));
        dev->holdWrites(false);
    });
    view.statuses.clear();
    link.sendByte(0x0A);
    releaser.join();

    EXPECT_EQ(view.statuses, (QStringList{"Sending Data...", "COM Port is busying, Waiting...",
                                          "System has Sended 1 Bytes"}));
    EXPECT_EQ(view.sendLog, " 0x0A");
    EXPECT_TRUE(boxes.shown().empty());
}

// A write wait given up because the program is ending (a termination signal) ends the link
// without a box: a "Send Failed!" box would stand in the way of the close the signal asked for.
// The rest of the frame writes nothing, and what the device still had queued is dropped, so
// that its release does not wait for a line that takes nothing.
TEST_F(ByteTransmitter, AWriteGivenUpForTerminationEndsTheLinkWithoutABox) {
    openPort();
    auto dev = device();
    dev->holdWrites(true);
    dev->failNext(DeviceCall::CompleteWrite, 1,
                  platform::Error::of(platform::ErrorKind::Interrupted, "the program is ending"));
    link.sendByte(0x3A);

    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(view.sendLog, "");
    EXPECT_EQ(view.status(), "Port is Closed!");
    EXPECT_FALSE(link.state().PortOpen);
    EXPECT_EQ(dev->releaseCount(), 1);
    ASSERT_FALSE(dev->purges().empty());
    EXPECT_EQ(dev->purges().back(), platform::kPurgeTxAbort | platform::kPurgeTxClear);
    EXPECT_TRUE(watchersEnd());
    expectEveryEventReleasedOnce();

    const auto writtenBefore = dev->written();
    link.sendByte(0x71);
    EXPECT_EQ(dev->written(), writtenBefore);
    EXPECT_TRUE(boxes.shown().empty());
}

// Mended: the purge after a failed write dropped bytes the send log shows as sent, and nothing
// said which. The link remembers what it wrote and asks the driver how much it still held.
TEST_F(ByteTransmitter, APurgeAfterAFailedWriteSaysWhichBytesItGaveUp) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes sent{0x3A, 0x64, 0x03, 0x41, 0x42};
    struct Case {
        const char* what;
        std::optional<std::uint32_t> held;  // nullopt: the device cannot tell
        bool reopenedBefore;                // 0x3A 0x71 0x00 went out in a session before
        Bytes queued;
        std::size_t earlier;
    };
    const Case cases[] = {
        {"nothing held", 0, false, {}, 0},
        {"the last two held", 2, false, {0x41, 0x42}, 0},
        {"all held", 5, false, sent, 0},
        {"more held than written this session", 8, true, sent, 3},
        {"the device cannot tell", std::nullopt, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkHarness h;
        if (c.reopenedBefore) {
            h.openPort();
            for (std::uint8_t b : {0x3A, 0x71, 0x00}) h.link.sendByte(b);
            h.link.close();
        }
        h.openPort();
        auto dev = h.device();
        for (std::uint8_t b : sent) h.link.sendByte(b);
        if (c.held) {
            dev->reportQueuedOutput(*c.held);
        } else {
            dev->failAlways(DeviceCall::QueuedOutput,
                            platform::Error::of(platform::ErrorKind::NotSupported, "no count"));
        }
        dev->failNext(DeviceCall::WriteByte);
        h.link.sendByte(0x43);

        ASSERT_EQ(h.view.givenUp.size(), 1u);
        const GivenUpOutput& given = h.view.givenUp[0];
        EXPECT_EQ(given.queued, c.queued);
        EXPECT_EQ(given.queuedEarlier, c.earlier);
        EXPECT_EQ(given.queuedKnown, c.held.has_value());
        EXPECT_EQ(given.unwritten, 0x43);
        EXPECT_EQ(h.view.failuresBeforeGivenUp[0], 0u) << "said before the failure";
        ASSERT_EQ(h.view.failures.size(), 1u);
        EXPECT_EQ(dev->purges().back(), platform::kPurgeTxAbort | platform::kPurgeTxClear);
    }
}

TEST_F(ByteTransmitter, AWriteGivenUpForTerminationSaysWhatItGaveUp) {
    openPort();
    auto dev = device();
    link.sendByte(0x3A);
    dev->reportQueuedOutput(1);
    dev->holdWrites(true);
    dev->failNext(DeviceCall::CompleteWrite, 1,
                  platform::Error::of(platform::ErrorKind::Interrupted, "the program is ending"));
    link.sendByte(0x71);
    ASSERT_EQ(view.givenUp.size(), 1u);
    EXPECT_EQ(view.givenUp[0].queued, std::vector<std::uint8_t>{0x3A});
    EXPECT_EQ(view.givenUp[0].unwritten, 0x71);
    EXPECT_TRUE(view.failures.empty());
}

// The failure path ends the link; what comes after must neither write nor release twice.
class SendFailure : public LinkFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    void failOneWrite() {
        if (std::string(GetParam()) == "refused") {
            device()->failNext(DeviceCall::WriteByte);
        } else if (std::string(GetParam()) == "failed while waited for") {
            device()->holdWrites(true);
            device()->failNext(DeviceCall::CompleteWrite);
        } else {
            device()->holdWrites(true);  // never completes: the bound ends the wait
        }
        link.sendByte(0x3A);
    }
};

TEST_P(SendFailure, EndsTheLinkOnceAndLaterCallsWriteNothing) {
    openPort();
    auto dev = device();
    auto watchFlag = link.state().WatchRunning;
    failOneWrite();

    EXPECT_EQ(boxes.texts(BoxKind::Simple), QStringList{"Send Failed!"});
    EXPECT_FALSE(boxes.shown()[0].reason.isEmpty());
    EXPECT_EQ(view.sendLog, "");
    EXPECT_TRUE(pauser.pauses().empty());
    // The window is left as after a close.
    EXPECT_EQ(view.status(), "Port is Closed!");
    EXPECT_TRUE(view.openButtonEnabled);
    EXPECT_FALSE(link.state().PortOpen);
    EXPECT_FALSE(watchFlag->load());
    EXPECT_EQ(dev->releaseCount(), 1);
    EXPECT_TRUE(watchersEnd());
    expectEveryEventReleasedOnce();

    // The rest of the frame, the next click, a tick.
    const auto writtenBefore = dev->written();
    link.sendByte(0x0A);
    EXPECT_EQ(view.status(), "Port is not Open");
    EXPECT_EQ(dev->written(), writtenBefore);

    link.close();
    EXPECT_EQ(view.status(), "Port is not Open!");
    EXPECT_EQ(dev->releaseCount(), 1);
    expectEveryEventReleasedOnce();

    openPort();
    EXPECT_EQ(view.status(), "Receiving Data...");
    link.sendByte(0x71);
    EXPECT_EQ(device()->written(), std::vector<std::uint8_t>{0x71});
}

TEST_P(SendFailure, ANewOpenWithoutACloseReleasesWhatIsLeft) {
    openPort();
    failOneWrite();
    openPort();
    EXPECT_EQ(view.status(), "Receiving Data...");
    EXPECT_EQ(events.created()[1]->releaseCount(), 1);  // the old read event
    link.close();
    expectEveryEventReleasedOnce();
}

INSTANTIATE_TEST_SUITE_P(Writes, SendFailure,
                         ::testing::Values("refused", "failed while waited for", "never completes"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (auto& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace kxlink::testing
