// A click's steps: the label first, then the frame byte by byte, or nothing and a reason.
#include <gtest/gtest.h>

#include <QStringList>

#include "commands/command_handler.h"
#include "commands/repeat_test.h"
#include "platform/fakes/fakes.h"

namespace commands {
namespace {

using std::chrono::milliseconds;

// Logs all three kinds of call into one list as tagged strings, so a single comparison checks both
// what was sent and in which order.
struct RecordingPort : CommandPort {
    void appendCommandLabel(const QString& label) override { events << "label:" + label; }
    void setStatus(const QString& text) override { events << "status:" + text; }
    void sendByte(std::uint8_t value) override {
        // Two lowercase hex digits, padded with zero: 0 gives "byte:00" and 200 gives "byte:c8".
        events << QStringLiteral("byte:%1").arg(value, 2, 16, QChar('0'));
    }
    QStringList events;
};

// Runs each command with its text and compares everything the port saw. The frames expected are
// 3a, a command byte, a count of payload bytes, then the payload: "/A" gives 02 2f 41. Refused
// input still logs its label, followed by a status and no byte at all.
TEST(CommandHandler, LabelComesFirstThenEveryByteInOrder) {
    struct Case {
        Command command;
        QString text;
        QStringList events;
    };
    // The position 4096 is 0x1000 and goes out as four bytes, highest first: 00 00 10 00. An empty
    // WriteData still carries one payload byte, 00, which fits its limit being 254 where a path
    // may have 255.
    const Case cases[] = {
        {Command::DiskTest, "", {"label:测试U盘是否连接:", "byte:3a", "byte:71", "byte:00"}},
        {Command::CloseFile, "", {"label:关闭文件：", "byte:3a", "byte:67", "byte:00"}},
        {Command::OpenFile,
         "/A",
         {"label:打开文件", "byte:3a", "byte:64", "byte:02", "byte:2f", "byte:41"}},
        {Command::DeleteFile, "", {"label:删除文件:", "byte:3a", "byte:66", "byte:00"}},
        {Command::CreateFile, "B", {"label:创建文件:", "byte:3a", "byte:65", "byte:01", "byte:42"}},
        {Command::WriteData, "", {"label:写数据:", "byte:3a", "byte:7c", "byte:01", "byte:00"}},
        {Command::ReadData, "200", {"label:读数据:", "byte:3a", "byte:7b", "byte:01", "byte:c8"}},
        {Command::SetPosition,
         "4096",
         {"label:数据定位", "byte:3a", "byte:7a", "byte:04", "byte:00", "byte:00", "byte:10",
          "byte:00"}},
        // Mended: nothing goes out when the payload cannot be built.
        {Command::ReadData, "abc", {"label:读数据:", "status:Invalid number: abc"}},
        {Command::ReadData, "300", {"label:读数据:", "status:Out of range: 300 (0 to 255)"}},
        {Command::SetPosition, "7 ", {"label:数据定位", "status:Invalid number: 7 "}},
        {Command::OpenFile,
         QString(256, 'A'),
         {"label:打开文件", "status:Too long: 256 bytes (max 255)"}},
        {Command::WriteData,
         QString(255, 'A'),
         {"label:写数据:", "status:Too long: 255 bytes (max 254)"}},
        // Mended: a character GBK cannot hold went out as '?' ("/??.TXT" on the module's disk).
        {Command::CreateFile,
         QStringLiteral("/😀.TXT"),
         {"label:创建文件:", "status:Not sent: 😀 (U+1F600, character 2) has no GBK code"}},
    };
    // Port and pauser are new for each case, so no events carry over from the one before.
    for (const auto& c : cases) {
        RecordingPort port;
        platform::fakes::RecordingPauser pauser;
        runCommand(c.command, c.text, port, pauser);
        // The text is cut to 20 characters so that a failing 256-character case stays readable.
        EXPECT_EQ(port.events, c.events) << c.text.left(20).toStdString();
        EXPECT_TRUE(pauser.pauses().empty());
    }
}

// Passes no text at all (nullopt), which differs from an empty text: an empty WriteData is sent in
// the test above, while here it is refused.
TEST(CommandHandler, ABoxStillShowingItsHintSendsNothingAndSaysWhatToType) {
    struct Case {
        Command command;
        QString status;  // empty: the command takes no box and sends as always
    };
    const Case cases[] = {
        {Command::OpenFile, "Nothing sent: type the file path first"},
        {Command::DeleteFile, "Nothing sent: type the file path first"},
        {Command::CreateFile, "Nothing sent: type the file path first"},
        {Command::WriteData, "Nothing sent: type the data first"},
        {Command::ReadData, "Nothing sent: type the count first"},
        {Command::SetPosition, "Nothing sent: type the position first"},
        {Command::DiskTest, ""},
        {Command::CloseFile, ""},
    };
    for (const auto& c : cases) {
        RecordingPort port;
        platform::fakes::RecordingPauser pauser;
        runCommand(c.command, std::nullopt, port, pauser);
        // The wording is checked at its source as well as in what runCommand reports.
        EXPECT_EQ(unfilledBoxStatus(c.command), c.status);
        if (c.status.isEmpty()) {
            // ASSERT rather than EXPECT: it leaves the test here, since front() and back() may not
            // be called on an empty list.
            ASSERT_FALSE(port.events.isEmpty());
            EXPECT_TRUE(port.events.front().startsWith("label:"));
            EXPECT_EQ(port.events.back(), "byte:00");
        } else {
            // Not even the label: the send log shows only what went out.
            EXPECT_EQ(port.events, QStringList{"status:" + c.status});
        }
    }
}

// After each byte the port logs how many pauses have been made so far, which shows where the
// pauses fall between the bytes.
TEST(CommandHandler, VersionQueryPausesBetweenItsBytes) {
    struct PausingPort : RecordingPort {
        platform::fakes::RecordingPauser* pauser = nullptr;
        void sendByte(std::uint8_t value) override {
            RecordingPort::sendByte(value);
            events << QStringLiteral("pauses:%1").arg(pauser->pauses().size());
        }
    } port;
    platform::fakes::RecordingPauser pauser;
    // Must be set before the run, as sendByte reads through this pointer.
    port.pauser = &pauser;
    runCommand(Command::VersionQuery, "ignored", port, pauser);
    EXPECT_EQ(port.events, (QStringList{"label:获取版本号:", "byte:3a", "pauses:0", "byte:0a",
                                        "pauses:1", "byte:00", "pauses:2"}));
    // The counts 0, 1, 2 put a 1 ms pause after each of the first two bytes; the third pause, 500
    // ms, therefore comes after the last byte.
    EXPECT_EQ(pauser.pauses(),
              (std::vector<milliseconds>{milliseconds(1), milliseconds(1), milliseconds(500)}));
}

TEST(RepeatTest, ATickSendsTheVersionQueryWithoutLabelAndCounts) {
    RecordingPort port;
    EXPECT_EQ(repeatTestTick(port, 0), 1);
    EXPECT_EQ(port.events, (QStringList{"byte:3a", "byte:0a", "byte:00"}));
    // The count wraps from the largest int to the smallest instead of overflowing. The smallest is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    EXPECT_EQ(repeatTestTick(port, 2147483647), -2147483647 - 1);
}

}  // namespace
}  // namespace commands
