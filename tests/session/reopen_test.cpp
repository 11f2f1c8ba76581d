// The reopen when the adapter comes back, without a window, on each system's naming: what a
// port name opens is what the backend that opens it says (a Windows port waits for "COM3",
// never for a Linux device node), and the device is followed by its identity.
#include <QSignalSpy>
#include <QTest>

#include "session_fixture.h"
#include "support/wait_until.h"

namespace session::testing {
namespace {

using std::chrono::milliseconds;
using testsupport::waitUntil;

struct ReopenCase {
    const char* name;
    // The backend's rule for what a name opens.
    std::function<std::string(const std::string&)> devicePath;
    const char* typed;              // what the operator opened
    const char* waitsFor;           // the device the reopen waits for
    platform::DetectedPort listed;  // how the system lists the device
    const char* backAs;             // the node the device comes back on
    const char* reopens;            // the name the port is opened with again
};

std::string linuxRule(const std::string& name) {
    if (name == "COM3") return "/dev/ttyS2";
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}
std::string asListed(const std::string& name) {
    return name;
}

platform::DetectedPort adapter(const char* path, const char* serial = "", const char* stable = "") {
    platform::DetectedPort port;
    port.path = QString::fromUtf8(path);
    port.serialNumber = QString::fromUtf8(serial);
    port.stableLink = QString::fromUtf8(stable);
    return port;
}

class Reopen : public ::testing::TestWithParam<ReopenCase>, public LinkedSessionHarness {
  public:
    Reopen() { session.reopen().setSettleTime(milliseconds(0)); }
};

TEST_P(Reopen, WaitsForTheDeviceTheBackendNamesAndOpensItAgain) {
    const ReopenCase& c = GetParam();
    ports.devicePath = c.devicePath;
    detected.plugIn(c.listed);
    QSignalSpy waiting(&session, &Session::reopenWaitingStarted);
    QSignalSpy reopened(&session, &Session::reopened);
    session.setReopenEnabled(true);
    open(QString::fromUtf8(c.typed));
    ASSERT_TRUE(link.state().PortOpen);

    ports.lastDevice()->hangUp();
    ASSERT_TRUE(deliverNotification());
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.at(0).at(0).toString().toStdString(), c.waitsFor);
    EXPECT_TRUE(session.reopenWaiting());
    detected.unplug(c.listed.path);
    EXPECT_EQ(reopened.size(), 0);

    platform::DetectedPort back = c.listed;
    back.path = QString::fromUtf8(c.backAs);
    detected.plugIn(back);
    ASSERT_TRUE(waitUntil([&] { return reopened.size() == 1; }));
    EXPECT_EQ(ports.openedNames().back(), c.reopens);
    EXPECT_TRUE(link.state().PortOpen);
    EXPECT_TRUE(lines().back().startsWith(QStringLiteral("● reopened ") + c.reopens));
    link.close();
    EXPECT_TRUE(threads.joinAll());
}

INSTANTIATE_TEST_SUITE_P(
    Systems, Reopen,
    ::testing::Values(
        ReopenCase{"WindowsPortAsListed", asListed, "COM3", "COM3", adapter("COM3"), "COM3",
                   "COM3"},
        ReopenCase{"WindowsAdapterBackOnAnotherPort", asListed, "COM3", "COM3",
                   adapter("COM3", "A50285BI"), "COM4", "COM4"},
        ReopenCase{"LinuxRuleForAComName", linuxRule, "COM3", "/dev/ttyS2", adapter("/dev/ttyS2"),
                   "/dev/ttyS2", "COM3"},
        ReopenCase{"LinuxAdapterByItsStableName", linuxRule, "ttyUSB0", "/dev/ttyUSB0",
                   adapter("/dev/ttyUSB0", "A50285BI", "/dev/serial/by-id/usb-FTDI-A50285BI"),
                   "/dev/ttyUSB1", "/dev/ttyUSB1"}),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

TEST(ReopenOption, TheSessionsOptionIsOneSettingWhoeverTurnsIt) {
    SessionHarness h;
    QSignalSpy changed(&h.session, &Session::reopenEnabledChanged);
    h.session.setReopenEnabled(true);
    h.session.setReopenEnabled(true);  // no change, no word
    EXPECT_TRUE(h.session.reopenEnabled());
    EXPECT_TRUE(h.session.reopen().enabled());
    h.session.setReopenEnabled(false);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST(ReopenOption, ADeviceKnownByItsPathAloneIsFollowedByItsNode) {
    SessionHarness h;
    h.session.reopen().setSettleTime(milliseconds(0));
    QSignalSpy requested(&h.session, &Session::reopenRequested);
    h.session.setReopenEnabled(true);
    h.nodes.insert(QStringLiteral("/dev/pts/4"));
    h.session.operatorOpening(LinkedSessionHarness::request(QStringLiteral("/dev/pts/4")));
    h.session.linkOpened(QStringLiteral("/dev/pts/4"), platform::LineSettings{});
    h.session.linkFailed({QStringLiteral("ReadFile Error!"), QStringLiteral("hung up"),
                          platform::ErrorKind::HungUp, true});
    ASSERT_TRUE(h.session.reopenWaiting());
    // The node lingers for a moment: not reopened into the same failure.
    QTest::qWait(300);
    EXPECT_EQ(requested.size(), 0);
    h.nodes.clear();
    QTest::qWait(300);
    h.nodes.insert(QStringLiteral("/dev/pts/4"));
    ASSERT_TRUE(waitUntil([&] { return requested.size() == 1; }));
    // The operator's own open ends a waiting.
    h.session.linkFailed({QStringLiteral("ReadFile Error!"), QStringLiteral("hung up"),
                          platform::ErrorKind::HungUp, true});
    ASSERT_TRUE(h.session.reopenWaiting());
    h.session.operatorOpening(LinkedSessionHarness::request(QStringLiteral("/dev/pts/5")));
    EXPECT_FALSE(h.session.reopenWaiting());
}

// A network port is looked for by asking its server (the backend's answers(), on a thread of
// the reopen's own), not through the port list or a device node.
TEST(ReopenOption, ANetworkPortIsOpenedAgainOnceItsServerAnswers) {
    const QString url = QStringLiteral("tcp://127.0.0.1:7002");
    SessionHarness h;
    h.ports.serverAnswers = true;
    h.session.reopen().setSettleTime(milliseconds(0));
    QSignalSpy waiting(&h.session, &Session::reopenWaitingStarted);
    QSignalSpy requested(&h.session, &Session::reopenRequested);
    h.session.setReopenEnabled(true);
    h.session.operatorOpening(LinkedSessionHarness::request(url));
    h.session.linkOpened(url, platform::LineSettings{});
    h.ports.serverAnswers = false;
    h.session.linkFailed({QStringLiteral("ReadFile Error!"),
                          QStringLiteral("the server closed the connection"),
                          platform::ErrorKind::HungUp, true});
    ASSERT_TRUE(h.session.reopenWaiting());
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.at(0).at(0).toString(), url) << "waits for the URL, no node";
    QTest::qWait(600);
    EXPECT_EQ(requested.size(), 0) << "nobody answers";
    h.ports.serverAnswers = true;
    ASSERT_TRUE(waitUntil([&] { return requested.size() == 1; }));
    EXPECT_EQ(requested.at(0).at(0).value<kxlink::PortRequest>().portName, url);
}

}  // namespace
}  // namespace session::testing
