// The session with no window: the link reports to it directly, as a console runner holds it.
// What it records from its start, how it pairs a command with the reply that came after it,
// the bytes it keeps of its own, and the capture it runs.
#include <QFileInfo>
#include <QSignalSpy>

#include "session_fixture.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace session::testing {
namespace {

using std::chrono::milliseconds;
using testsupport::waitUntil;

class SessionTest : public ::testing::Test, public LinkedSessionHarness {};

TEST_F(SessionTest, RecordsFromItsStartAndPairsEachCommandWithItsReply) {
    ports.devicePath = [](const std::string& name) {
        return name == "COM3" ? std::string("/dev/ttyS2") : name;
    };
    open(QStringLiteral("COM3"));
    clock.advance(milliseconds(1000));
    session.commandStarted(QStringLiteral("获取版本号:"));
    link.sendByte(0x3A);
    link.sendByte(0x0A);
    link.sendByte(0x00);
    session.commandEnded();
    clock.advance(milliseconds(12));
    ports.lastDevice()->deliver({10, 1});
    ASSERT_TRUE(deliverNotification());
    // A repeat tick names its command.
    session.tickStarted(QStringLiteral("获取版本号:"));
    link.sendByte(0x3A);
    session.commandEnded();
    ports.lastDevice()->hangUp();
    ASSERT_TRUE(deliverNotification());

    const char* opened =
        "● opened COM3 (/dev/ttyS2)  9600 baud, 8 data bits, no parity, 1 stop bit";
    EXPECT_EQ(lines().join(u'\n').toStdString(),
              QStringList({"● transcript started", opened, "→ 获取版本号:  3A 0A 00",
                           "←  10 1   +12 ms", "→ 获取版本号 (repeat)  3A",
                           "✕ ReadFile Error!  the device hung up; the link ended"})
                  .join(u'\n')
                  .toStdString());
    EXPECT_TRUE(threads.joinAll());
}

TEST_F(SessionTest, ANetworkPortShowsItsUrlAndTheServersSettingsOrThatItHasNone) {
    open(QStringLiteral("rfc2217://rack1:7001"));
    ASSERT_TRUE(lines().contains(
        "● opened rfc2217://rack1:7001  9600 baud, 8 data bits, no parity, 1 stop bit"));
    // No character Windows refuses in a file name.
    EXPECT_TRUE(
        QFileInfo(session.suggestedCapturePath()).fileName().startsWith("kx620m-rack1_7001-"));
    link.close();
    open(QStringLiteral("tcp://rack1:7002"));
    EXPECT_EQ(lines().back().toStdString(),
              "● opened tcp://rack1:7002  no line settings: a raw TCP port, the server's device "
              "keeps its own");
}

TEST_F(SessionTest, BytesHandedOverWithoutALogAreCopiedNotReferenced) {
    std::vector<std::uint8_t> buffer = {1, 2, 3};
    session.received(buffer.data(), buffer.size(), clock.now());
    buffer.assign({9, 9, 9});  // the caller reuses its buffer
    buffer.clear();
    buffer.shrink_to_fit();
    EXPECT_EQ(lines().back().toStdString(), "←  1 2 3");
    // The shared pieces of a log are held as they are, in order.
    auto piece = [](std::vector<std::uint8_t> bytes) {
        auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
        return transcript::SharedBytes{std::shared_ptr<const std::uint8_t>(owned, owned->data()),
                                       owned->size()};
    };
    session.received({piece({4, 5}), piece({6})}, clock.now());
    EXPECT_EQ(lines().back().toStdString(), "←  4 5 6");
}

TEST_F(SessionTest, ACaptureWritesTheLinesAndSaysWhyOneCannotStart) {
    testsupport::ScratchDir dir;
    QSignalSpy states(&session, &Session::captureStateChanged);
    QSignalSpy status(&session, &Session::statusMessage);
    open(QStringLiteral("/dev/pts/4"));
    EXPECT_TRUE(QFileInfo(session.suggestedCapturePath()).fileName().startsWith("kx620m-pts4-"));

    const QString path = QString::fromStdString((dir / "run.log").string());
    ASSERT_TRUE(session.startCapture(path, true));
    EXPECT_TRUE(session.capturing());
    EXPECT_FALSE(session.startCapture(path, true));  // one at a time
    ports.lastDevice()->deliver({113, 0});
    ASSERT_TRUE(deliverNotification());
    session.stopCapture();
    ASSERT_TRUE(waitUntil([&] { return session.capture() == nullptr; }));
    EXPECT_EQ(session.captureNote().toStdString(), "Captured to run.log");
    EXPECT_FALSE(session.captureFailed());
    const auto captured = testsupport::contentsOf(dir / "run.log");
    ASSERT_TRUE(captured.has_value());
    const QString text = QString::fromStdString(*captured);
    EXPECT_TRUE(text.contains("● transcript started"));  // the backlog
    EXPECT_TRUE(text.contains("←  113 0"));
    EXPECT_EQ(states.size(), 2);

    const QString nowhere = QString::fromStdString((dir / "missing" / "x.log").string());
    EXPECT_FALSE(session.startCapture(nowhere, false));
    EXPECT_TRUE(session.captureFailed());
    EXPECT_TRUE(session.captureNote().startsWith("Not capturing: "));
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status.at(0).at(0).toString().startsWith("Capture not started: "));
    EXPECT_TRUE(lines().back().startsWith("● capture not started: "));
    link.close();
    EXPECT_TRUE(threads.joinAll());
}

}  // namespace
}  // namespace session::testing
