// The transcript's view: lines wrapped at whole bytes, the rows found from every 64th line,
// keyboard selection, copy, find, following the end, and what a screen reader reads.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "platform/fakes/fake_clock.h"
#include "support/pixels_apart.h"
#include "support/wait_until.h"
#include "transcript/transcript_view.h"

namespace transcript {
namespace {

using std::chrono::milliseconds;

// The clock, the transcript and a shown view are set up here, and the tests then fill the
// transcript through received() and command(). The view is built on the transcript, so the
// transcript must stay declared before it: it is then constructed first and destroyed last.
class TranscriptViewTest : public ::testing::Test {
  protected:
    TranscriptViewTest() : view(transcript) {
        // Expected texts hold clock times such as 12:00:00.001, so the zone is fixed and the
        // machine's own cannot shift them.
        transcript.setTimeZone(QTimeZone::utc());
        view.resize(600, 200);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
    void received(std::size_t n, std::uint8_t value = 7) {
        const std::vector<std::uint8_t> data(n, value);
        // The line is stamped before the clock moves on, so consecutive lines are 1 ms apart; the
        // copy test's "+1 ms" depends on this.
        transcript.addReceived(clock.now(), data.data(), data.size());
        clock.advance(milliseconds(1));
        view.appended();
    }
    void command(std::initializer_list<int> values) {
        std::vector<std::uint8_t> data;
        for (int v : values) data.push_back(static_cast<std::uint8_t>(v));
        transcript.addCommand(clock.now(), clock.now(), u"读数据:", data.data(), data.size());
        clock.advance(milliseconds(1));
        view.appended();
    }

    platform::fakes::FakeClock clock;
    Transcript transcript;
    TranscriptView view;
};

// Keeps a running sum of rowsOf() as the reference and holds firstRowOf(), lineAtRow() and
// rowCount() to it, at three widths in both number formats.
TEST_F(TranscriptViewTest, RowsAreFoundFromTheIndexAtAnyWidthAndView) {
    // Lines of every size, more than one index group of them.
    for (std::size_t i = 0; i < 300; ++i) {
        // Commands go in at i = 0, 7, ... 294, which is 43 of them, so the transcript ends with
        // 343 lines.
        if (i % 7 == 0) command({0x3A, 0x7B, 0x01, 0x10});
        // Sizes stay within 1 to 900 bytes and jump about: i = 69 gives 898, i = 70 gives 11.
        received(i * 13 % 900 + 1);
    }
    view.updateNow();
    for (const int width : {600, 250, 1400}) {
        for (const bool hex : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (hex ? " hex" : " decimal"));
            view.resize(width, 200);
            view.setReceivedInHex(hex);
            std::uint64_t row = 0;
            for (std::int64_t line = 0; line < static_cast<std::int64_t>(transcript.size());
                 ++line) {
                ASSERT_EQ(view.firstRowOf(line), row);
                ASSERT_EQ(view.lineAtRow(row), line);
                // The last row of a line must map back to it too: a line of 3 rows starting at row
                // 10 is looked up at rows 10 and 12.
                ASSERT_EQ(view.lineAtRow(row + static_cast<std::uint64_t>(view.rowsOf(line)) - 1),
                          line);
                row += static_cast<std::uint64_t>(view.rowsOf(line));
            }
            EXPECT_EQ(view.rowCount(), row);
        }
    }
    // A narrower view wraps a long reply onto more rows.
    view.setReceivedInHex(false);
    view.resize(600, 200);
    // The last line is the reply of i = 299, 288 bytes long, enough to wrap differently at 600 and
    // at 300 pixels.
    const auto last = static_cast<std::int64_t>(transcript.size()) - 1;
    const int wide = view.rowsOf(last);
    view.resize(300, 200);
    EXPECT_GT(view.rowsOf(last), wide);
}

TEST_F(TranscriptViewTest, TheViewFollowsTheEndOnlyWhileAtTheEnd) {
    for (int i = 0; i < 100; ++i) received(3);
    view.updateNow();
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    received(3);
    view.updateNow();
    // The appended line must leave a reader who has scrolled away where they were.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(view.followingEnd());
    // Going back to the end is enough to turn following on again; the next line raises the maximum
    // and the bar must go with it.
    bar->setValue(bar->maximum());
    received(3);
    view.updateNow();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Bytes are copied from tiles Qt drew once; they must look as Qt draws them each time, in
// every ink and on the selection's paper, in hex and decimal, wherever a cell starts.
TEST_F(TranscriptViewTest, BytesCopiedFromTilesLookAsDrawnGlyphByGlyph) {
    std::vector<std::uint8_t> every(256);
    for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    transcript.addReceived(clock.now(), every.data(), every.size());
    command({0x3A, 0x7B, 0xFF, 0x00});
    transcript.addReceived(clock.now(), every.data() + 100, 37);
    view.appended();
    view.updateNow();
    view.setCurrentLine(1);  // the command, selected
    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "hex" : "decimal");
        view.setReceivedInHex(hex);
        view.verticalScrollBar()->setValue(0);
        view.setTiled(false);
        const QImage drawn = view.viewport()->grab().toImage();
        view.setTiled(true);
        const kxtest::PixelsApart diff =
            kxtest::pixelsApart(drawn, view.viewport()->grab().toImage(), 24);
        EXPECT_GT(diff.inked, 2000);
        // Only where two glyphs would both ink a pixel; none do in a fixed-pitch font.
        EXPECT_LE(diff.apart, diff.inked / 200);
    }
}

// An append that follows a frame closely waits for the stream's next one to go with, but a
// stream's last append still shows without any further append.
TEST_F(TranscriptViewTest, AStreamsLastAppendShowsWithoutAnotherAfterIt) {
    received(3);
    view.updateNow();  // a frame just now
    ASSERT_EQ(view.rowCount(), 1u);
    received(3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return view.rowCount() == 2u; }));
}

TEST_F(TranscriptViewTest, KeysSelectLinesThatCopyAsTheTranscriptsText) {
    command({0x3A, 0x7B, 0x01, 0x10});
    received(2, 100);
    received(1, 13);
    view.updateNow();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home);
    // Home makes the first line current and Shift+Down extends the selection to the second, so the
    // third must not appear in the copy.
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "12:00:00.000  → 读数据:  3A 7B 01 10\n"
              "12:00:00.001  ←  100 100   +1 ms");
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    // Three lines are joined by two line breaks, with none after the last.
    EXPECT_EQ(view.selectedText().count(u'\n'), 2);
}

TEST_F(TranscriptViewTest, FindGoesBothWaysAndWrapsAround) {
    received(1, 1);
    command({0x3A, 0x0A, 0x00});
    received(1, 2);
    command({0x3A, 0x0A, 0x00});
    EXPECT_EQ(view.find(QStringLiteral("3a 0a"), 0, false), 1);
    EXPECT_EQ(view.find(QStringLiteral("3A 0A"), 2, false), 3);
    EXPECT_EQ(view.find(QStringLiteral("3A 0A"), 4, false), 1);
    EXPECT_EQ(view.find(QStringLiteral("3A 0A"), 0, true), 3);
    EXPECT_EQ(view.find(QStringLiteral("no such text"), 0, false), -1);
}

TEST_F(TranscriptViewTest, AScreenReaderReadsTheCurrentLine) {
    received(2, 100);
    command({0x3A, 0x0A, 0x00});
    view.updateNow();
    view.setCurrentLine(1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Transcript");
    EXPECT_EQ(accessible->text(QAccessible::Value), "12:00:00.001  → 读数据:  3A 0A 00");
    ASSERT_NE(accessible->textInterface(), nullptr);
    int start = -1, end = -1;
    EXPECT_EQ(accessible->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
              "12:00:00.001  → 读数据:  3A 0A 00");
    EXPECT_TRUE(accessible->state().readOnly);
}

}  // namespace
}  // namespace transcript
