// Each command button clicked in the real window against a pseudo-terminal peer: exactly its
// frame on the wire, the peer's reply in the receive log; and the repeat test.
#include <QClipboard>
#include <limits>

#include "support/pty_pair.h"
#include "support/wait_until.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using testsupport::PtyPair;
using testsupport::waitUntil;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(Bytes head, const std::string& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class CommandButtons : public ::testing::Test, public WindowHarness {
  protected:
    CommandButtons() : WindowHarness(/*realPorts=*/true) {
        openPort(QString::fromStdString(pty.slavePath()));
    }
    // What reached the peer; waits a little for stragglers so that extra bytes show.
    Bytes wire(std::size_t expected) {
        auto got = pty.readAtPeer(expected + 64, std::chrono::milliseconds(300));
        return got;
    }
    PtyPair pty;
};

TEST_F(CommandButtons, EachButtonPutsExactlyItsFrameOnTheWire) {
    ASSERT_EQ(status(), "Receiving Data...");
    struct Case {
        QPushButton* button;
        QLineEdit* box;
        QString text;
        Bytes frame;
    };
    const std::string gbk = "\xCE\xC4\xBC\xFE";  // 文件
    const Case cases[] = {
        {ui().BitBtn1, nullptr, "", {0x3A, 0x71, 0x00}},
        {ui().BitBtn10, nullptr, "", {0x3A, 0x0A, 0x00}},
        {ui().BitBtn4, nullptr, "", {0x3A, 0x67, 0x00}},
        {ui().BitBtn2, ui().Edit1, "/KESTRONA.TXT", concat({0x3A, 0x64, 13}, "/KESTRONA.TXT")},
        {ui().BitBtn7, ui().Edit2, "/文件", concat({0x3A, 0x66, 5}, "/" + gbk)},
        {ui().BitBtn5, ui().Edit3, "", {0x3A, 0x65, 0x00}},
        {ui().BitBtn6, ui().Edit4, "hi", concat({0x3A, 0x7C, 3, 2}, "hi")},
        {ui().BitBtn8, ui().Edit5, "0xff", {0x3A, 0x7B, 0x01, 0xFF}},
        {ui().BitBtn9, ui().Edit6, "0xffffffff", {0x3A, 0x7A, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        if (c.box) c.box->setText(c.text);
        click(c.button);
        EXPECT_EQ(wire(c.frame.size()), c.frame);
        // The peer answers; the answer shows once the click handler has returned.
        ASSERT_TRUE(pty.writeFromPeer({c.frame[1], c.frame[2]}));
        const QString reply = QStringLiteral("%1  %2  ").arg(c.frame[1]).arg(c.frame[2]);
        EXPECT_TRUE(waitUntil([&] { return receiveLog().endsWith(reply); }));
    }
}

TEST_F(CommandButtons, BadOrTooLongPayloadsPutNothingOnTheWire) {
    struct Case {
        QPushButton* button;
        QLineEdit* box;
        QString text;
        QString status;
    };
    const Case cases[] = {
        {ui().BitBtn8, ui().Edit5, "12abc", "Invalid number: 12abc"},
        {ui().BitBtn8, ui().Edit5, "-1", "Out of range: -1 (0 to 255)"},
        {ui().BitBtn7, ui().Edit2, QStringLiteral("/A") + QChar(u'\0'),
         "Invalid path: contains NUL"},
        {ui().BitBtn9, ui().Edit6, "4294967296", "Invalid number: 4294967296"},
        {ui().BitBtn2, ui().Edit1, QString(256, 'x'), "Too long: 256 bytes (max 255)"},
        {ui().BitBtn6, ui().Edit4, QString(255, 'x'), "Too long: 255 bytes (max 254)"},
        // Mended: went out as "/??.TXT" and made that file on the module's disk.
        {ui().BitBtn5, ui().Edit3, "/😀.TXT", "Not sent: 😀 (U+1F600, character 2) has no GBK code"},
        {ui().BitBtn6, ui().Edit4, "日本語ok🙂",
         "Not sent: 🙂 (U+1F642, character 6) has no GBK code"},
    };
    for (const auto& c : cases) {
        c.box->setText(c.text);
        click(c.button);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(wire(0), Bytes{});
    }
}

// A box still showing its grey hint holds nothing of the operator's: its command sends nothing
// (the original window sent the hint itself, so that 打开文件 opened a file named after it and
// 写数据 wrote the hint into the open file). Entered and left empty, a box sends what it did.
TEST_F(CommandButtons, AHintIsNeverSentButAnEmptiedBoxIs) {
    struct Case {
        QPushButton* button;
        QLineEdit* box;
        QString label;
        QString untouchedStatus;
        Bytes emptiedFrame;     // empty: the empty text makes no frame ...
        QString emptiedStatus;  // ... and the status line says why (else: the bytes sent)
    };
    const Case cases[] = {
        {ui().BitBtn2,
         ui().Edit1,
         "打开文件",
         "Nothing sent: type the file path first",
         {0x3A, 0x64, 0x00},
         ""},
        {ui().BitBtn7,
         ui().Edit2,
         "删除文件:",
         "Nothing sent: type the file path first",
         {0x3A, 0x66, 0x00},
         ""},
        {ui().BitBtn5,
         ui().Edit3,
         "创建文件:",
         "Nothing sent: type the file path first",
         {0x3A, 0x65, 0x00},
         ""},
        {ui().BitBtn6,
         ui().Edit4,
         "写数据:",
         "Nothing sent: type the data first",
         {0x3A, 0x7C, 0x01, 0x00},
         ""},
        {ui().BitBtn8,
         ui().Edit5,
         "读数据:",
         "Nothing sent: type the count first",
         {},
         "Invalid number: "},
        {ui().BitBtn9,
         ui().Edit6,
         "数据定位",
         "Nothing sent: type the position first",
         {},
         "Invalid number: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        ui().StatusBar1->showMessage("before");
        click(c.button);
        EXPECT_EQ(wire(0), Bytes{});
        EXPECT_EQ(status(), c.untouchedStatus);
        EXPECT_EQ(sendLog(), "");  // not even the label

        // Entered (its hint gives way), left empty, pressed again.
        c.box->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(c.box->text(), "");
        ui().BitBtn13->setFocus(Qt::TabFocusReason);
        ui().StatusBar1->showMessage("before");
        click(c.button);
        EXPECT_EQ(wire(c.emptiedFrame.size()), c.emptiedFrame);
        EXPECT_TRUE(sendLog().startsWith(c.label)) << sendLog().toStdString();
        EXPECT_EQ(status(),
                  c.emptiedStatus.isEmpty() ? "System has Sended 1 Bytes" : c.emptiedStatus);
        click(ui().BitBtn13);  // clears the send log
    }
}

// Mended: a long paste was cut to 32,767 characters without a word, so that the box (and the
// frame's check) held less than was pasted. Every box takes the whole paste; what it holds is
// what its command is judged on, and data past what a frame holds is refused, saying so.
TEST_F(CommandButtons, ABoxTakesALongPasteWholeAndRefusesMoreThanAFrameHolds) {
    const QString pasted(1 << 20, QChar(u'x'));
    QApplication::clipboard()->setText(pasted);
    struct Case {
        QPushButton* button;
        QLineEdit* box;
        QString status;
    };
    const Case cases[] = {
        {ui().BitBtn6, ui().Edit4, "Too long: 1048576 bytes (max 254)"},
        {ui().BitBtn2, ui().Edit1, "Too long: 1048576 bytes (max 255)"},
    };
    for (const auto& c : cases) {
        c.box->setFocus(Qt::TabFocusReason);  // the hint gives way
        c.box->paste();
        EXPECT_EQ(c.box->text().size(), pasted.size());
        click(c.button);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(wire(0), Bytes{});
    }
    for (QLineEdit* box : {ui().Edit1, ui().Edit2, ui().Edit3, ui().Edit4, ui().Edit5, ui().Edit6})
        EXPECT_EQ(box->maxLength(), std::numeric_limits<int>::max())
            << box->objectName().toStdString();
}

TEST_F(CommandButtons, SendLogShowsLabelsAndTraces) {
    click(ui().BitBtn1);
    click(ui().BitBtn4);
    // The first frame after the log was empty shows its traces on the next line.
    EXPECT_EQ(sendLog(), "测试U盘是否连接:\n 0x3A 0x71 0x00\n关闭文件： 0x3A 0x67 0x00");
    click(ui().BitBtn13);
    click(ui().BitBtn4);
    EXPECT_EQ(sendLog(), "关闭文件：\n 0x3A 0x67 0x00");
}

TEST_F(CommandButtons, WithThePortClosedOnlyLabelsAreLogged) {
    click(ui().BitBtn3);
    pauser.clear();
    click(ui().BitBtn10);
    click(ui().BitBtn1);
    EXPECT_EQ(sendLog(), "获取版本号:\n测试U盘是否连接:\n");
    EXPECT_EQ(status(), "Port is not Open");
    EXPECT_EQ(wire(0), Bytes{});
    // The version query still makes its own pauses.
    using std::chrono::milliseconds;
    EXPECT_EQ(pauser.pauses(),
              (std::vector<milliseconds>{milliseconds(1), milliseconds(1), milliseconds(500)}));
}

TEST_F(CommandButtons, RepeatTestTicksUntilSwitchedOffAndKeepsItsCount) {
    // Label8 shows the tick count from the first tick on.
    const auto ticks = [&] { return ui().Label8->text().toInt(); };
    click(ui().BitBtn11);
    ASSERT_TRUE(ui().Timer1->isActive());
    ASSERT_TRUE(waitUntil([&] { return ticks() >= 2; }));
    click(ui().BitBtn11);
    const int stoppedAt = ticks();
    QTest::qWait(450);
    EXPECT_EQ(ticks(), stoppedAt);

    auto sent = wire(static_cast<std::size_t>(stoppedAt) * 3);
    Bytes expected;
    for (int i = 0; i < stoppedAt; ++i) expected.insert(expected.end(), {0x3A, 0x0A, 0x00});
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(sendLog().count("0x3A"), stoppedAt);  // traces only, no labels
    EXPECT_FALSE(sendLog().contains("获取版本号"));

    click(ui().BitBtn11);
    EXPECT_TRUE(waitUntil([&] { return ticks() > stoppedAt; }));
    click(ui().BitBtn11);
}

}  // namespace
}  // namespace shell::testing
