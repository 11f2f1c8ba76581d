// What the link tells its view for a session's record: when bytes arrived (taken on the
// watcher thread, not when the window reads them) and its events in order.
#include "link_fixture.h"

namespace kxlink::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class LinkEvents : public LinkFixture {};

TEST_F(LinkEvents, ArrivalIsWhenTheWatcherSawTheBytesNotWhenTheyWereRead) {
    openPort();
    const platform::Timestamp seen = clock.now();
    device()->deliver({100, 13});
    ASSERT_TRUE(post->waitForPending(1, seconds(5)));
    // The window's thread gets round to it later.
    clock.advance(milliseconds(40));
    for (auto source : post->takeAll()) link.onNotification(source);

    ASSERT_EQ(view.arrivals.size(), 1u);
    EXPECT_EQ(view.arrivals[0], seen);
    EXPECT_EQ(view.receiveLog, "100  13  ");
}

TEST_F(LinkEvents, ASessionIsReportedInOrder) {
    auto request = defaultRequest();
    request.baudRate = QStringLiteral("115200");
    request.parity = platform::Parity::Even;
    openPort(request);
    link.close();
    // An open the device refuses, one whose number is no number, one that fails to open.
    ports.nextDevice()->refuseLineSettings(true);
    openPort();
    request.baudRate = QStringLiteral("fast");
    openPort(request);
    ports.failOpen(1, platform::Error::fromErrno(ENOENT, "/dev/ttyS2"));
    openPort();
    // A session that ends with the device gone.
    openPort();
    device()->hangUp();
    ASSERT_TRUE(deliverNotifications());

    EXPECT_EQ(view.linkEvents.join(u'\n').toStdString(),
              (QStringList{
                   "opened COM3 115200 baud, 8 data bits, even parity, 1 stop bit",
                   "closed",
                   "failed Set COM Failed! (the device refused the line settings)",
                   "failed 'fast' is not a valid integer value ()",
                   "failed Open Failed! (/dev/ttyS2: No such file or directory)",
                   "opened COM3 9600 baud, 8 data bits, no parity, 1 stop bit",
                   "failed ReadFile Error! (the device hung up), link ended",
               })
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(view.failures.back().kind, platform::ErrorKind::HungUp);
}

TEST_F(LinkEvents, ASendFailureEndsTheLinkAndSaysSo) {
    openPort();
    // EIO as the POSIX device answers it for a line that went away (posix/line_errno.h).
    device()->failNext(DeviceCall::WriteByte, 1,
                       platform::Error{platform::ErrorKind::HungUp, EIO,
                                       "/dev/ttyUSB0: writing: Input/output error"});
    link.sendByte(0x3A);
    ASSERT_FALSE(view.failures.empty());
    EXPECT_EQ(view.failures.back().notice, "Send Failed!");
    EXPECT_TRUE(view.failures.back().endedLink);
    EXPECT_EQ(view.failures.back().kind, platform::ErrorKind::HungUp);
}

}  // namespace
}  // namespace kxlink::testing
