// The trace pane as the program feeds it and the operator uses it: the true text of long
// streams, line breaks, selection and copy across wrapped lines and storage blocks, edits in
// the middle followed by appends, clear, scrolling and painting, the keyboard focus, the
// context menu and what an accessibility client reads.
#include "trace/trace_pane.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

#include "support/pixels_apart.h"
#include "trace/trace_format.h"

namespace {

using trace::TracePane;

// Decimal traces of the numbers first..first+count-1 (five digits each, so that any of them
// can be found again by its number): the text the receive log shows for those "bytes".
QString tokens(int first, int count) {
    QString out;
    // A token takes 7 characters, five digits and two blanks, so token k of a run starting at 0
    // stands at 7 * k. The width holds as long as i stays below 90000.
    for (int i = first; i < first + count; ++i) out += QString::number(10000 + i) + "  ";
    return out;
}

std::vector<std::uint8_t> randomBytes(QRandomGenerator& random, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // The generator comes in by reference, so a second call goes on from where the first one
    // stopped and yields different bytes, the same in each run for a fixed seed.
    for (auto& b : out) b = static_cast<std::uint8_t>(random.bounded(256));
    return out;
}

// Feeds bytes in batches of mixed sizes, as the receiver hands them over.
void feedBytes(TracePane& pane, const std::vector<std::uint8_t>& bytes) {
    // The sizes repeat after 5892 bytes. For 8000 bytes the second round gives 7, 1, 1025 and 3,
    // and the min below then cuts the 4095 to the 1072 that are left.
    static const std::size_t kSizes[] = {7, 1, 1025, 3, 4095, 60, 1, 700};
    for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const std::size_t n = std::min(kSizes[i % std::size(kSizes)], bytes.size() - at);
        pane.appendDecimal(bytes.data() + at, n);
        at += n;
    }
}

::testing::AssertionResult sameText(const QString& actual, const QString& expected) {
    // The texts run to hundreds of thousands of characters, so a mismatch reports only both sizes,
    // the index of the first difference and up to 40 characters around it.
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one text is the beginning of the other, this stops at the shorter one's size, and the
    // two sizes in the message tell the rest.
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const auto around = [at](const QString& s) {
        // The start is held at 0 for a difference within the first 20 characters. Breaks are
        // written as a visible \n so that the excerpt stays on one line.
        return s.mid(qMax(at - 20, qsizetype(0)), 40).replace('\n', "\\n").toStdString();
    };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": \"" << around(actual) << "\" vs \"" << around(expected) << "\"";
}

void showPane(TracePane& pane) {
    // The fixed size gives panes in the same run the same wrap width and view height, which the
    // comparison of two panes' lines depends on. The events of showing are handled before the
    // caller goes on.
    pane.resize(315, 177);
    pane.show();
    QApplication::processEvents();
}

QString copied(TracePane& pane) {
    // Cleared first, so that a copy which puts nothing on the clipboard shows up as an empty text
    // and not as the result of an earlier copy.
    QApplication::clipboard()->clear();
    pane.copy();
    return QApplication::clipboard()->text();
}

qint64 positionOfToken(const TracePane& pane, int token) {
    // Finds the first match, or -1 for none. Byte traces mixed into the text cannot match by
    // chance, as they have at most three digits between blanks.
    return pane.text().indexOf(QString::number(10000 + token));
}

// The lines a pane shows, as text.
QStringList lines(TracePane& pane) {
    QStringList out;
    const std::vector<qint64> starts = pane.lineStarts(0, pane.lineCount());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A line runs up to the next line's start, so a real break is part of the line it ends.
        // The last line has no successor and runs to the end of the text.
        out << pane.text(starts[i], i + 1 < starts.size() ? starts[i + 1] : pane.characterCount());
    }
    return out;
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        // False passes the event on; returning true would swallow the paint and the widget would
        // stay undrawn.
        return false;
    }
    int paints = 0;
};

// --- the text ------------------------------------------------------------------------------

// Shown, lines are wrapped at the pane's width; never shown, at whatever width it has.
class TracePaneStream : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The pane is a member of the fixture, so each test gets a new one, and the parameter
        // decides whether it is shown before the first append.
        if (GetParam()) showPane(pane);
    }
    TracePane pane;
};

TEST_P(TracePaneStream, KeepsTheTrueTextOfALongRandomStream) {
    QRandomGenerator random(1);
    // Several storage blocks' worth, with the send log's kind of content in between.
    const std::vector<std::uint8_t> first = randomBytes(random, 150000);
    feedBytes(pane, first);
    pane.appendLine("打开文件");
    for (std::uint8_t b : {0x3A, 0x64, 0x00, 0xFF}) pane.appendHex(b);
    const std::vector<std::uint8_t> second = randomBytes(random, 70000);
    feedBytes(pane, second);

    // The stream before the label ends in blanks, not in a break, so appendLine puts its break in
    // front and none behind. The hex traces and the second stream therefore go on in the label's
    // line.
    const QString expected = trace::decimalTrace(first.data(), first.size()) + "\n打开文件" +
                             " 0x3A 0x64 0x00 0xFF" +
                             trace::decimalTrace(second.data(), second.size());
    EXPECT_TRUE(sameText(pane.text(), expected));
    EXPECT_EQ(pane.characterCount(), expected.size());
    // Copying is checked besides text(), since wrapped lines must not bring breaks into the
    // clipboard.
    pane.selectAll();
    EXPECT_TRUE(sameText(copied(pane), expected));
}

TEST_P(TracePaneStream, KeepsRealLineBreaks) {
    const struct {
        const char* name;
        QStringList appends;
        QString expected;  // empty: the appends as they are
    } cases[] = {
        {"break inside an append", {"12  34\n56  "}, {}},
        {"break alone", {"12  ", "\n", "34  "}, {}},
        {"blank lines", {"\n\n", "a\n\n\nb"}, {}},
        {"ends with a break", {"x\n"}, {}},
        {"breaks amid a long stream",
         {tokens(0, 2000), "\n", tokens(2000, 600) + "\n" + tokens(2600, 600), "\n\n"},
         {}},
        {"other line ends",
         {"a\r\nb\rc", QString("d") + QChar::ParagraphSeparator + "e\r" + QChar::LineSeparator},
         "a\nb\ncd\ne\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One pane serves the cases in turn, so clearing must also leave nothing behind that would
        // change how the next case's breaks are taken.
        pane.clearText();
        for (const QString& piece : c.appends) pane.appendAtEnd(piece);
        // Only the last case spells out its result. There \r\n counts as one break, while a lone
        // \r, a paragraph separator and a line separator count as one each, so "e\r" followed by a
        // line separator ends in two.
        const QString expected = c.expected.isEmpty() ? c.appends.join(QString()) : c.expected;
        EXPECT_TRUE(sameText(pane.text(), expected));
        pane.selectAll();
        EXPECT_TRUE(sameText(copied(pane), expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Panes, TracePaneStream, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shown" : "NeverShown"; });

// The break goes on one side only. In an empty pane or after a break it follows the line, giving
// "cmd\n"; after other text it comes before, so "abc" becomes "abc\ncmd" with no break at the end.
TEST(TracePaneAppendLine, PutsTheLineOnALineOfItsOwn) {
    const struct {
        const char* name;
        QString before;
        QString after;
    } cases[] = {
        {"empty", "", "cmd\n"},
        {"ends with a line break", "abc\n", "abc\ncmd\n"},
        {"ends without", "abc", "abc\ncmd"},
        {"long stream without", tokens(0, 3000), tokens(0, 3000) + "\ncmd"},
        {"long stream with", tokens(0, 3000) + "\n", tokens(0, 3000) + "\ncmd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TracePane pane;
        pane.appendAtEnd(c.before);
        pane.appendLine("cmd");
        EXPECT_TRUE(sameText(pane.text(), c.after));
    }
    // Looks at the text as it is now: the operator deleted the tail's line break.
    TracePane pane;
    pane.appendAtEnd("abc\n");
    // Positions 3 to 4 cover just the break of "abc\n". With "abc" left, appendLine has to put a
    // break in front, which it would miss if it went by the last append instead of the text.
    pane.setSelection(3, 4);
    pane.cut();
    pane.appendLine("cmd");
    EXPECT_TRUE(sameText(pane.text(), "abc\ncmd"));
}

// --- selection and copy --------------------------------------------------------------------

TEST(TracePaneSelection, CopiesAcrossWrappedLinesAndStorageBlocks) {
    TracePane pane;
    showPane(pane);
    QRandomGenerator random(2);
    const std::vector<std::uint8_t> bytes = randomBytes(random, 200000);  // 4 blocks
    feedBytes(pane, bytes);
    const QString all = trace::decimalTrace(bytes.data(), bytes.size());

    // Inside a byte's digits in the first block, to inside one in the fourth.
    const qint64 from = all.indexOf(' ', 1000) - 1, to = all.indexOf(' ', all.size() - 5000) - 1;
    // The anchor gets the later position and the caret the earlier one; the copied text must still
    // run from the lower to the higher.
    pane.setSelection(to, from);  // backwards
    EXPECT_TRUE(sameText(copied(pane), all.mid(from, to - from)));

    // Three lines down from a line's start, by keyboard: the wrapped lines' text, no breaks.
    pane.setFocus();
    pane.setCursorPosition(pane.lineStart(40));
    for (int i = 0; i < 3; ++i) QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(pane.anchorPosition(), pane.lineStart(40));
    EXPECT_EQ(pane.cursorPosition(), pane.lineStart(43));
    const QString three = copied(pane);
    EXPECT_TRUE(
        sameText(three, all.mid(pane.lineStart(40), pane.lineStart(43) - pane.lineStart(40))));
    EXPECT_FALSE(three.contains('\n'));

    // By mouse: from the start of the first line in view to the end of the third.
    pane.setCursorPosition(pane.lineStart(pane.firstVisibleLine()));
    pane.updateNow();
    const QRect start = pane.cursorRect(pane.lineStart(pane.firstVisibleLine()));
    // The position before the third line's last character, a blank. The start of the fourth line
    // would not do, as its caret rectangle belongs to the line below.
    const QRect end = pane.cursorRect(pane.lineStart(pane.firstVisibleLine() + 3) - 1);
    QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, start.center());
    QTest::mouseMove(pane.viewport(), end.center() + QPoint(1, 0));
    QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, end.center() + QPoint(1, 0));
    EXPECT_EQ(pane.selectionStart(), pane.lineStart(pane.firstVisibleLine()));
    EXPECT_EQ(pane.selectionEnd(), pane.lineStart(pane.firstVisibleLine() + 3) - 1);
}

TEST(TracePaneSelection, AppendsLeaveTheOperatorsCaretAndSelection) {
    const struct {
        const char* name;
        int anchorToken;  // -1: the very end
        int positionToken;
    } cases[] = {
        {"selection in the middle", 1000, 2500}, {"backward selection", 2500, 1000},
        {"selection up to the end", 1000, -1},   {"caret at the end", -1, -1},
        {"caret in the last lines", 2995, 2995},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TracePane pane;
        showPane(pane);
        pane.appendAtEnd(tokens(0, 3000));
        // Taken before the later appends: 3000 tokens end at 21000. A caret put there must stay at
        // 21000 and not travel with the growing text.
        const qint64 end = pane.characterCount();
        const auto at = [&](int token) { return token < 0 ? end : positionOfToken(pane, token); };
        pane.setSelection(at(c.anchorToken), at(c.positionToken));
        const qint64 anchor = pane.anchorPosition(), position = pane.cursorPosition();
        const QString selected = pane.selectedText();

        pane.appendAtEnd(tokens(3000, 3000));
        // A real break as well as more tokens, so that neither kind of append moves the caret or
        // stretches a selection that reached the old end.
        pane.appendAtEnd("\n");
        pane.updateNow();
        EXPECT_EQ(pane.anchorPosition(), anchor);
        EXPECT_EQ(pane.cursorPosition(), position);
        EXPECT_EQ(pane.selectedText(), selected);
    }
}

// --- the operator's edits ------------------------------------------------------------------

TEST(TracePaneEdits, EditsInTheMiddleKeepTheTextTrueAndAppendsGoAtTheEnd) {
    const struct {
        const char* name;
        int token;  // where the operator's caret goes
        int selectToToken;
        std::function<void(TracePane&)> edit;
        QString inserted;
        int before = 0;  // characters the edit takes before the caret
    } cases[] = {
        {"enter", 1200, -1, [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Return); }, "\n"},
        {"typing", 1200, -1, [](TracePane& p) { QTest::keyClicks(&p, "note"); }, "note"},
        {"soft line break", 1200, -1,
         [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Return, Qt::ShiftModifier); }, "\n"},
        {"delete across lines", 1200, 2300,
         [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Delete); }, ""},
        {"backspace inside a byte's digits", 1200, -1,
         [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Backspace); }, "", 1},
        {"paste lines over a selection", 1200, 2300,
         [](TracePane& p) {
             QApplication::clipboard()->setText("x\ny\n");
             p.paste();
         },
         "x\ny\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TracePane pane;
        showPane(pane);
        pane.setFocus();
        QRandomGenerator random(3);
        const std::vector<std::uint8_t> bytes = randomBytes(random, 8000);
        feedBytes(pane, bytes);
        pane.appendAtEnd("\n" + tokens(0, 2500));
        // A plain string takes the same changes as the pane from here on and says what the text
        // must be.
        QString model = pane.text();
        pane.updateNow();

        // Token 1200 reads 11200, so the caret stands between "11" and "200" and the edit has to
        // split a number.
        const qint64 anchor = positionOfToken(pane, c.token) + 2;  // inside the digits
        const qint64 position =
            c.selectToToken < 0 ? anchor : positionOfToken(pane, c.selectToToken);
        pane.setSelection(anchor, position);
        c.edit(pane);
        // Worked through for token 1200: backspace starts one character before the caret and takes
        // 1. The selection up to token 2300 takes 1100 * 7 - 2 = 7698 characters, and what is
        // typed or pasted stands in their place.
        const qint64 from = std::min(anchor, position) - c.before;
        model.replace(from, std::abs(position - anchor) + c.before, c.inserted);
        EXPECT_TRUE(sameText(pane.text(), model));
        EXPECT_EQ(pane.cursorPosition(), from + c.inserted.size());

        // The caret is still in the middle of the text here, so these would land there if appends
        // went by the caret.
        pane.appendDecimal(bytes.data(), 500);
        pane.appendLine("写数据");
        pane.appendHex(0x3A);
        model += trace::decimalTrace(bytes.data(), 500) + "\n写数据 0x3A";
        EXPECT_TRUE(sameText(pane.text(), model));

        // The lines after the edit are those of the same text fed afresh.
        TracePane fresh;
        showPane(fresh);
        fresh.appendAtEnd(model);
        // The text comparison cannot see where lines wrap, as a wrap is no character. Comparing
        // the lines catches wraps left over from before the edit.
        EXPECT_EQ(lines(pane), lines(fresh));
    }
}

TEST(TracePaneClear, EmptiesTheTextAndStartsAfresh) {
    TracePane pane;
    showPane(pane);
    pane.appendAtEnd(tokens(0, 3000));
    // Gives clearText a selection to drop; without it the check of hasSelection would prove
    // nothing.
    pane.selectAll();
    pane.clearText();
    EXPECT_EQ(pane.text(), "");
    // An empty text still counts as one line, the one the caret stands in.
    EXPECT_EQ(pane.lineCount(), 1);
    EXPECT_FALSE(pane.hasSelection());
    EXPECT_EQ(pane.cursorPosition(), 0);
    pane.updateNow();
    EXPECT_EQ(pane.verticalScrollBar()->maximum(), 0);
    pane.appendLine("cmd");
    EXPECT_TRUE(sameText(pane.text(), "cmd\n"));
}

// --- scrolling and painting ----------------------------------------------------------------

TEST(TracePaneScroll, FollowsTheEndOnlyWhileTheViewIsThere) {
    TracePane pane;
    showPane(pane);
    QScrollBar* bar = pane.verticalScrollBar();
    pane.appendAtEnd(tokens(0, 3000));
    pane.updateNow();
    // With a text that fits the view, value and maximum would both be 0 and the next check would
    // pass without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // One token at a time, each shown at the next frame: the end stays in view.
    for (int i = 0; i < 100; ++i) {
        pane.appendAtEnd(tokens(3000 + i, 1));
        // Runs the event loop for a while instead of calling updateNow, so the pane must bring the
        // new end into view by its own frame.
        QTest::qWait(20);
        ASSERT_TRUE(pane.viewport()->rect().contains(pane.cursorRect(pane.characterCount())))
            << "token " << i;
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    // Once the last frame is out, what the window shows is what a fresh paint gives: the
    // partial repaints left nothing stale.
    QTest::qWait(60);
    const QImage shown = pane.screen()->grabWindow(pane.winId()).toImage();
    // Images are equal only in the same pixel format, so the fresh paint is converted to that of
    // the window's grab first.
    EXPECT_EQ(shown, pane.grab().toImage().convertToFormat(shown.format()));

    // One line up is away from the end too.
    const int up = bar->maximum() - 1;
    bar->setValue(up);
    pane.appendAtEnd(tokens(4000, 2000));
    pane.updateNow();
    EXPECT_EQ(bar->value(), up);
    // The old maximum was up + 1. The range must grow with the new lines although the view stays
    // where the operator left it.
    EXPECT_GT(bar->maximum(), up + 1);

    // Back at the end, following sets in again, for appendLine as for plain appends.
    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    pane.appendLine("cmd");
    pane.appendAtEnd(tokens(6000, 2000));
    pane.updateNow();
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(TracePaneScroll, TheWheelAndTheBarMoveFromTheTrueEnd) {
    // Following the end of a long log, the bar is left alone while it would look the same.
    TracePane pane;
    showPane(pane);
    QScrollBar* bar = pane.verticalScrollBar();
    for (int i = 0; i < 60; ++i) {
        pane.appendAtEnd(tokens(i * 200, 200));
        QTest::qWait(20);
    }
    QTest::qWait(50);
    const qint64 end = pane.firstVisibleLine();
    // At the end, the last page fills the view, so its first line is the line count less the lines
    // of one page.
    ASSERT_EQ(end, pane.lineCount() - bar->pageStep());
    ASSERT_LT(bar->maximum(), end);  // the bar lags: it would look no different
    // An angle delta of 120 is one notch of a wheel, which by Qt's default scrolls three lines up.
    QWheelEvent up(QPointF(50, 50), pane.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.viewport(), &up);
    EXPECT_EQ(pane.firstVisibleLine(), end - 3);
    // The wheel must count from the line really shown. Counted from the lagging bar, the view
    // would jump further back than three lines.
    EXPECT_EQ(bar->value(), end - 3);
    // Goes to the true last page, not to the maximum the bar had while it lagged, and the page
    // step below then starts from there.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(pane.firstVisibleLine(), end);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(pane.firstVisibleLine(), end - bar->pageStep());
}

// Lines of traces are copied from tiles Qt drew once; they must look as Qt draws them each
// time: every byte's decimal trace, sent bytes in hex, lines wrapped at the pane's width.
TEST(TracePaneTiles, TracesCopiedFromTilesLookAsDrawnGlyphByGlyph) {
    TracePane pane;
    pane.resize(330, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    std::vector<std::uint8_t> every(256);
    for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    pane.appendDecimal(every.data(), 200);
    pane.appendLine(QStringLiteral("a label"));
    for (int i = 40; i < 80; ++i) pane.appendHex(static_cast<std::uint8_t>(i));
    pane.updateNow();
    pane.verticalScrollBar()->setValue(0);
    pane.setTiled(false);
    const QImage drawn = pane.viewport()->grab().toImage();
    pane.setTiled(true);
    const kxtest::PixelsApart diff =
        kxtest::pixelsApart(drawn, pane.viewport()->grab().toImage(), 24);
    EXPECT_GT(diff.inked, 3000);
    // Only where two glyphs would both ink a pixel (digits of a tabular font do not).
    EXPECT_LE(diff.apart, diff.inked / 200);
}

TEST(TracePaneScroll, AppendsWithinAFrameArePaintedOnceAndNotAtAllOutOfView) {
    TracePane pane;
    showPane(pane);
    // Counting starts only once the pane has been shown, so the paints that belong to showing it
    // stay out of the numbers.
    PaintCounter viewport(pane.viewport());
    PaintCounter scrollBar(pane.verticalScrollBar());
    const std::uint8_t bytes[] = {1, 22, 255};
    // The event loop does not run between these appends, so no frame can come in between.
    for (int i = 0; i < 300; ++i) pane.appendDecimal(bytes, std::size(bytes));
    EXPECT_EQ(viewport.paints, 0);  // nothing before the frame
    QTest::qWait(60);
    EXPECT_EQ(viewport.paints, 1);

    // Away from the end, what arrives below the view repaints only the scroll bar.
    pane.verticalScrollBar()->setValue(0);
    QTest::qWait(60);
    // Reset after the wait, as the jump to the top causes paints of its own.
    viewport.paints = scrollBar.paints = 0;
    for (int i = 0; i < 300; ++i) pane.appendDecimal(bytes, std::size(bytes));
    QTest::qWait(60);
    // The new lines lie below the view, so only the bar has something to redraw: its range has
    // grown.
    EXPECT_EQ(viewport.paints, 0);
    EXPECT_EQ(scrollBar.paints, 1);
}

TEST(TracePaneScroll, RangeStaysPutWhileTheOperatorScrollsThrough) {
    TracePane pane;
    showPane(pane);
    pane.appendAtEnd(tokens(0, 5000));
    pane.appendAtEnd("\n" + tokens(5000, 800) + "\n\n" + tokens(5800, 900));
    pane.appendLine("打开文件");
    pane.updateNow();
    QScrollBar* bar = pane.verticalScrollBar();
    const int range = bar->maximum();
    // Going page by page shows the lines in turn. The range must be exact before that; if lines
    // were only counted once they come into view, it would change under the operator's hand.
    for (int value = 0; value <= range; value += bar->pageStep()) {
        bar->setValue(value);
        QApplication::processEvents();
    }
    EXPECT_EQ(bar->maximum(), range);
}

// --- keyboard focus, menu, accessibility ---------------------------------------------------

TEST(TracePaneKeyboard, TabAndShiftTabMoveTheFocusOnAndTypeNothing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton("before");
    auto* pane = new TracePane;
    auto* after = new QPushButton("after");
    // The layout hands the widgets to the window, which deletes them when it goes out of scope.
    layout->addWidget(before);
    layout->addWidget(pane);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus reaches a widget only in an active window, so the test stops here if the window does
    // not become one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pane->appendAtEnd("12  ");
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    pane->setFocus();
    // Shift+Tab arrives in Qt as the key Backtab with Shift held, not as Tab.
    QTest::keyClick(pane, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_EQ(pane->text(), "12  ");
}

TEST(TracePaneDrop, DroppedTextGoesWhereItIsDropped) {
    TracePane pane;
    showPane(pane);
    pane.appendAtEnd(tokens(0, 10));
    pane.updateNow();
    QMimeData data;
    data.setText("注 x");
    // Three tokens come before it, so this is 21. The dropped text has three characters, and the
    // caret must end behind it at 24.
    const qint64 at = positionOfToken(pane, 3);
    const QPointF point = QRectF(pane.cursorRect(at)).center();
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(pane.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(pane.viewport(), &drop);
    EXPECT_EQ(pane.text(), tokens(0, 3) + "注 x" + tokens(3, 7));
    EXPECT_EQ(pane.cursorPosition(), at + 3);

    // Data with an image and no text must be refused already on entering.
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    QDragEnterEvent other(point.toPoint(), Qt::CopyAction, &image, Qt::LeftButton, {});
    QApplication::sendEvent(pane.viewport(), &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST(TracePaneMenu, OffersTheEditingActionsAndSave) {
    TracePane pane;
    pane.appendAtEnd("12  34  ");
    pane.setSelection(0, 2);
    // The caller owns the menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(pane.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        // An action's text may carry its shortcut behind a tab and an ampersand for the access
        // key; both are cut off to leave the bare label.
        if (!action->isSeparator()) texts << action->text().section('\t', 0, 0).remove('&');
    }
    EXPECT_EQ(texts, (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All",
                                  "Save…"}));
    const auto enabled = [&](const QString& name) {
        // Looks actions up by object name, so these names must stay as they are even if the labels
        // change.
        return menu->findChild<QAction*>(name)->isEnabled();
    };
    // The text came from an append, and an append gives the operator nothing to undo.
    EXPECT_FALSE(enabled("edit-undo"));
    EXPECT_TRUE(enabled("edit-copy"));
    EXPECT_TRUE(enabled("save-log"));
}

TEST(TracePaneAccessibility, AClientReadsTextCaretAndSelection) {
    TracePane pane;
    showPane(pane);
    pane.setAccessibleName("接收数据");
    pane.setAccessibleDescription("the receive log");
    pane.appendAtEnd(tokens(0, 2000));
    pane.appendLine("打开文件");
    pane.setSelection(10, 20);
    // Qt keeps the interface in its own cache, so it is not deleted here.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&pane);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::EditableText);
    EXPECT_EQ(a11y->text(QAccessible::Name), "接收数据");
    EXPECT_EQ(a11y->text(QAccessible::Description), "the receive log");
    EXPECT_TRUE(a11y->state().editable);
    EXPECT_TRUE(a11y->state().multiLine);
    QAccessibleTextInterface* text = a11y->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), pane.characterCount());
    EXPECT_EQ(text->text(0, text->characterCount()), pane.text());
    // The caret is the second argument of setSelection, so it stands at 20 and the anchor at 10.
    EXPECT_EQ(text->cursorPosition(), 20);
    int start = 0, end = 0;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(10, 20));
    // Offset 3 lies inside the first number; the word is its five digits without the blanks.
    EXPECT_EQ(text->textAtOffset(3, QAccessible::WordBoundary, &start, &end), "10000");
    EXPECT_EQ(text->textAtOffset(12, QAccessible::LineBoundary, &start, &end), pane.lineText(0));
    // The last line but one ends with tokens 1998 and 1999 and owns the break that appendLine put
    // before the label. The interface counts in int, hence the cast.
    EXPECT_EQ(text->textAtOffset(static_cast<int>(pane.lineStart(pane.lineCount() - 2)),
                                 QAccessible::LineBoundary, &start, &end),
              "11998  11999  \n");
    // The offset behind the last character still belongs to the last line.
    EXPECT_EQ(text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end),
              "打开文件");
    // The first 0 is the index of the selection. The client's range 0 to 5 replaces the pane's 10
    // to 20.
    text->setSelection(0, 0, 5);
    EXPECT_EQ(pane.selectedText(), "10000");
}

}  // namespace
