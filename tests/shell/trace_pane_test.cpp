/*
 * Checks that a text pane fed a long stream in pieces gives back exactly that text, although its
 * document is cut into short blocks. The breaks the pane adds for this are hidden: text() and
 * copying must leave them out, while real line breaks stay. Most tests fill a pane through feed(),
 * which returns the expected text, act as an operator would and compare with sameText(). Document
 * positions count the hidden breaks, so places are found by token number and turned into true
 * offsets by copying. Where wrapping matters, showPane() must come before the text.
 */
#include "shell/trace_pane.h"

#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>

namespace {

using shell::TracePane;

// Decimal trace tokens as the receive log gets them; five digits each, so that any token can
// be found again by its number alone.
QString tokens(int first, int count) {
    QString out;
    // Counting from 10000 keeps the numbers at five digits up to token 89999. With its two spaces
    // a token takes seven characters, so token 1000 starts at offset 7000.
    for (int i = first; i < first + count; ++i) out += QString::number(10000 + i) + "  ";
    return out;
}

// The fixed size gives each shown pane the same narrow wrap width, and handling the events lets it
// take effect before text goes in.
void showPane(QPlainTextEdit& pane) {
    pane.resize(315, 240);
    pane.show();
    QApplication::processEvents();
}

// Feeds count tokens in appends of mixed sizes, some ending inside a token, as bytes arrive
// in batches; returns them.
QString feed(TracePane& pane, int first, int count) {
    static const int kSizes[] = {7, 3, 4000, 11, 1, 600, 7, 90};
    QString all = tokens(first, count);
    // The step adds the size just used and only then moves i on, so the pieces neither overlap nor
    // leave gaps: 7 characters from 0, 3 from 7, 4000 from 10. mid() cuts the last piece short.
    for (qsizetype i = 0, at = 0; at < all.size(); at += kSizes[i++ % std::size(kSizes)]) {
        pane.appendAtEnd(all.mid(at, kSizes[i % std::size(kSizes)]));
    }
    return all;
}

// Texts run to hundreds of KB: a failure shows where they part, not all of them.
::testing::AssertionResult sameText(const QString& actual, const QString& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // Where one text is the start of the other, this stops at the shorter one's length, and the
    // sizes in the message tell the rest.
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const auto around = [at](const QString& s) {
        // Shows up to 20 characters before the difference and 20 from it on, with line breaks made
        // visible.
        return s.mid(qMax(at - 20, qsizetype(0)), 40).replace('\n', "\\n").toStdString();
    };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": \"" << around(actual) << "\" vs \"" << around(expected) << "\"";
}

// Gives a document position, hidden breaks included, or -1 when the token is not there. The search
// looks within one block at a time, so the token must not be split by a break.
int positionOfToken(const QPlainTextEdit& pane, int token) {
    return pane.document()->find(QString::number(10000 + token)).selectionStart();
}

// An anchor after the position makes a backward selection, and equal values just place the caret.
void select(QPlainTextEdit& pane, int anchor, int position) {
    QTextCursor cursor = pane.textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    pane.setTextCursor(cursor);
}

QString copied(QPlainTextEdit& pane) {
    // Copying nothing would leave the clipboard as it was.
    if (!pane.textCursor().hasSelection()) return QString();
    // Goes through the pane's own copy, as the operator's would, and so replaces what the
    // clipboard held.
    pane.copy();
    return QApplication::clipboard()->text();
}

// How much true text lies before a document position, as the operator would count it.
int trueOffset(QPlainTextEdit& pane, int position) {
    // The measuring moves the pane's own cursor, so the selection is kept here and put back
    // afterwards. The clipboard is not restored.
    const QTextCursor saved = pane.textCursor();
    select(pane, 0, position);
    const int offset = int(copied(pane).size());
    pane.setTextCursor(saved);
    return offset;
}

QStringList visibleLines(const QPlainTextEdit& pane) {
    QStringList lines;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        // Called for its side effect: a plain text document lays its blocks out only when asked,
        // and a block not yet laid out would report no lines.
        pane.document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            lines << block.text().mid(layout->lineAt(i).textStart(),
                                      layout->lineAt(i).textLength());
        }
    }
    return lines;
}

// The longest block, in characters and in the lines it lays out to.
std::pair<int, int> longestBlock(const QPlainTextEdit& pane) {
    std::pair<int, int> longest;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        pane.document()->documentLayout()->blockBoundingRect(block);
        // A block's length counts its separator too, hence the one less.
        longest.first = qMax(longest.first, block.length() - 1);
        longest.second = qMax(longest.second, block.layout()->lineCount());
    }
    return longest;
}

// Shown, the pane breaks at soft-wrap points; never shown, it has no wrap width yet.
class TracePaneStream : public ::testing::TestWithParam<bool> {
  protected:
    // The pane must be shown before a test feeds it, since the blocks are cut while text is
    // appended.
    void SetUp() override {
        if (GetParam()) showPane(pane);
    }
    TracePane pane;
};

TEST_P(TracePaneStream, KeepsTheTrueTextOfALongStreamInBoundedBlocks) {
    const QString expected = feed(pane, 0, 30000);  // about 200 KB
    EXPECT_GT(pane.document()->blockCount(), 1);
    const auto [chars, lines] = longestBlock(pane);
    if (GetParam()) {
        EXPECT_LE(lines, 7);  // a block is cut at the start of its 8th line
    } else {
        EXPECT_LE(chars, 256);
    }
    EXPECT_FALSE(pane.text().contains('\n'));
    EXPECT_TRUE(sameText(pane.text(), expected));

    // Copying is checked besides text(), because the selection also runs across the hidden breaks.
    pane.selectAll();
    EXPECT_TRUE(sameText(copied(pane), expected));
}

TEST_P(TracePaneStream, KeepsRealLineBreaks) {
    // In the last case \r\n becomes one break, and a lone \r or a paragraph separator one each.
    // The c and d meet across two appends and must stay on one line.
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
         {"a\r\nb\rc", QString("d") + QChar::ParagraphSeparator + "e\r"},
         "a\nb\ncd\ne\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's pane, so each one also relies on clearText() leaving
        // nothing behind.
        pane.clearText();
        for (const QString& piece : c.appends) pane.appendAtEnd(piece);
        const QString expected = c.expected.isEmpty() ? c.appends.join(QString()) : c.expected;
        EXPECT_TRUE(sameText(pane.text(), expected));
        pane.selectAll();
        EXPECT_TRUE(sameText(copied(pane), expected));
    }
}

TEST_P(TracePaneStream, CopiesAPartialSelectionAcrossHiddenBreaks) {
    const QString all = feed(pane, 0, 8000);
    select(pane, positionOfToken(pane, 1000), positionOfToken(pane, 5000));
    // Token 1000 is written 11000 and token 5000 is written 15000, so the expected part runs from
    // offset 7000 to 35000, without the second token.
    const qsizetype from = all.indexOf(QString::number(11000));
    EXPECT_TRUE(sameText(copied(pane), all.mid(from, all.indexOf(QString::number(15000)) - from)));
}

INSTANTIATE_TEST_SUITE_P(Panes, TracePaneStream, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shown" : "NeverShown"; });

// The reference holds the same text in a single block. Since visibleLines() lists laid-out lines
// across blocks, the two lists agree only if each hidden break falls where the text would have
// wrapped anyway.
TEST(TracePaneWrap, WrapsExactlyAsOneParagraphWould) {
    for (const QFont& font : {QFont(), QFont("DejaVu Sans Mono", 11)}) {
        SCOPED_TRACE(font.toString().toStdString());
        TracePane pane;
        QPlainTextEdit reference;
        // A scroll bar takes width from the text. Keeping it on from the start stops the reference
        // from wrapping at a wider measure than the pane.
        reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(&pane), &reference}) {
            edit->setFont(font);
            showPane(*edit);
        }
        const QString text = feed(pane, 0, 3000);
        reference.setPlainText(text);
        // With a single block the comparison would prove nothing about the cuts.
        ASSERT_GT(pane.document()->blockCount(), 1);
        EXPECT_EQ(visibleLines(pane), visibleLines(reference));
    }
}

TEST(TracePaneAppendLine, PutsTheLineOnALineOfItsOwn) {
    // The line brings one break with it: after itself when the pane is empty or ends with a break,
    // otherwise before itself. So "abc" becomes "abc\ncmd" with no break at the end.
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
    for (bool shown : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (shown ? ", shown" : ", never shown"));
            TracePane pane;
            if (shown) showPane(pane);
            pane.appendAtEnd(c.before);
            pane.appendLine("cmd");
            EXPECT_TRUE(sameText(pane.text(), c.after));
        }
    }
}

TEST(TracePaneAppendLine, LooksPastAnEmptiedLastBlock) {
    // The operator deleting the tail of a long trace leaves an empty block after a hidden break.
    TracePane pane;
    showPane(pane);
    const QString fed = feed(pane, 0, 3000);
    const int tail = pane.document()->lastBlock().position();
    // Must be measured before the deletion, while the position still has its full text before it.
    const int kept = trueOffset(pane, tail);
    // The character count includes the document's final separator, so one less is the last place a
    // cursor can stand.
    select(pane, tail, pane.document()->characterCount() - 1);
    QTest::keyClick(&pane, Qt::Key_Delete);
    pane.appendLine("cmd");
    // The empty last block looks like a fresh line, but the break before it is a hidden one. A
    // real break must therefore still come before the command.
    EXPECT_TRUE(sameText(pane.text(), fed.left(kept) + "\ncmd"));
}

TEST(TracePaneCaret, AppendsLeaveTheOperatorsCaretAndSelection) {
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
        feed(pane, 0, 3000);
        const int end = pane.document()->characterCount() - 1;
        // A negative token stands for the end as it was before the second feed. A caret there must
        // stay behind when more text arrives.
        const auto at = [&](int token) { return token < 0 ? end : positionOfToken(pane, token); };
        select(pane, at(c.anchorToken), at(c.positionToken));
        // Compared as true offsets, because appending may add or move hidden breaks and so change
        // the raw document positions.
        const int before = trueOffset(pane, pane.textCursor().selectionStart());
        const QString selected = copied(pane);
        // A bare caret has its anchor and position equal and counts as forward.
        const bool forward = pane.textCursor().anchor() <= pane.textCursor().position();

        feed(pane, 3000, 3000);
        pane.appendAtEnd("\n");

        EXPECT_EQ(trueOffset(pane, pane.textCursor().selectionStart()), before);
        EXPECT_TRUE(sameText(copied(pane), selected));
        EXPECT_EQ(pane.textCursor().anchor() <= pane.textCursor().position(), forward);
    }
}

TEST(TracePaneOperator, EditsInTheMiddleKeepTheTextTrueAndAppendsGoAtTheEnd) {
    const struct {
        const char* name;
        int token;  // where the operator's caret goes
        int selectToToken;
        std::function<void(TracePane&)> edit;
        QString inserted;
    } cases[] = {
        {"enter", 1200, -1, [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Return); }, "\n"},
        {"typing", 1200, -1, [](TracePane& p) { QTest::keyClicks(&p, "note"); }, "note"},
        {"soft line break", 1200, -1,
         [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Return, Qt::ShiftModifier); }, "\n"},
        {"delete across breaks", 1200, 2300,
         [](TracePane& p) { QTest::keyClick(&p, Qt::Key_Delete); }, ""},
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
        // The model is the plain text the pane should hold. Its real break comes before token
        // 2000, so the cases that select from token 1200 to 2300 cross that break as well as
        // hidden ones.
        QString model = feed(pane, 0, 2000) + "\n";
        pane.appendAtEnd("\n");
        model += feed(pane, 2000, 1000);

        // Two characters in, the caret splits the number 11200 into 11 and 200, so an edit that
        // lands slightly off shows up in the text.
        const int anchor = positionOfToken(pane, c.token) + 2;  // inside the token
        const int position = c.selectToToken < 0 ? anchor : positionOfToken(pane, c.selectToToken);
        // Both offsets are taken before the edit, since they say which part of the model it
        // replaces.
        const int from = trueOffset(pane, anchor);
        const int to = trueOffset(pane, position);
        select(pane, anchor, position);
        c.edit(pane);
        // The caret must end right behind what was inserted, or at the start of the gap when the
        // case only deletes.
        EXPECT_EQ(trueOffset(pane, pane.textCursor().position()), from + c.inserted.size());
        model.replace(from, to - from, c.inserted);
        EXPECT_TRUE(sameText(pane.text(), model));

        // The caret is still in the middle here, so this shows that appends go to the end and not
        // to the caret.
        pane.appendAtEnd("Z");
        EXPECT_TRUE(sameText(pane.text(), model + "Z"));
    }
}

TEST(TracePaneOperator, RestylingAcrossLinesKeepsTheText) {
    TracePane pane;
    showPane(pane);
    QString all = feed(pane, 0, 2000);
    pane.appendAtEnd("\n");
    all += "\n" + feed(pane, 2000, 1000);
    // The selection covers hidden breaks and the real one. Bold text can be wider and wrap
    // elsewhere, yet no break may be lost or turned into a real one.
    select(pane, positionOfToken(pane, 1200), pane.document()->characterCount() - 1);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    pane.mergeCurrentCharFormat(bold);
    EXPECT_TRUE(sameText(pane.text(), all));
}

TEST(TracePaneClear, EmptiesTheTextAndStartsAfresh) {
    TracePane pane;
    showPane(pane);
    feed(pane, 0, 3000);
    pane.clearText();
    EXPECT_TRUE(sameText(pane.text(), QString()));
    EXPECT_EQ(pane.document()->blockCount(), 1);
    // Without undo the document keeps no history of the text it was fed, and clearing must not
    // switch it on.
    EXPECT_FALSE(pane.document()->isUndoRedoEnabled());
    // The break comes after the command, which happens only when the pane counts as empty.
    pane.appendLine("cmd");
    EXPECT_TRUE(sameText(pane.text(), "cmd\n"));
}

TEST(TracePaneScroll, FollowsTheEndOnlyWhenTheViewIsThere) {
    TracePane pane;
    showPane(pane);
    QScrollBar* bar = pane.verticalScrollBar();
    feed(pane, 0, 3000);
    // If everything fitted in the window, value and maximum would both be 0 and the next check
    // would hold for nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // One token at a time with painting between, as bytes trickle in.
    QTextCursor end(pane.document());
    for (int i = 0; i < 200; ++i) {
        pane.appendAtEnd(tokens(3000 + i, 1));
        QApplication::processEvents();
        end.movePosition(QTextCursor::End);
        // The caret rectangle at the end is in viewport coordinates, so it must lie wholly inside
        // the visible area after each token, not just once at the end.
        ASSERT_TRUE(pane.viewport()->rect().contains(pane.cursorRect(end))) << "token " << i;
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    // What the window shows is what a fresh paint of the pane gives.
    const QImage shown = pane.screen()->grabWindow(pane.winId()).toImage();
    // Leftovers of scrolling or partial repaints would differ from the fresh paint. Images of
    // different formats never compare equal, hence the conversion.
    EXPECT_EQ(shown, pane.grab().toImage().convertToFormat(shown.format()));

    // One line up is away from the end too.
    const int up = bar->maximum() - 1;
    bar->setValue(up);
    feed(pane, 4000, 2000);
    EXPECT_EQ(bar->value(), up);
    // Shows that the range really grew, so the unchanged value means the view stayed put while
    // text was added below it.
    EXPECT_GT(bar->maximum(), up + 1);

    // Going back to the end must make the view follow again, for an appended line as well as for
    // the stream.
    bar->setValue(bar->maximum());
    const int before = bar->maximum();
    pane.appendLine("cmd");
    feed(pane, 6000, 2000);
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(TracePaneScroll, RangeStaysPutWhileTheOperatorScrollsThrough) {
    // Blocks never painted still count their lines, or the range would shift once seen.
    TracePane pane;
    showPane(pane);
    feed(pane, 0, 5000);
    pane.appendAtEnd("\n" + tokens(5000, 800) + "\n\n" + tokens(5800, 900));
    QScrollBar* bar = pane.verticalScrollBar();
    // Read before any scrolling, while blocks below the first page have not been painted.
    const int range = bar->maximum();
    // Moves a page at a time and paints at each stop, so a wrong line count in a block further
    // down would change the maximum by the end.
    for (int value = 0; value <= range; value += bar->pageStep()) {
        bar->setValue(value);
        QApplication::processEvents();
    }
    EXPECT_EQ(bar->maximum(), range);
}

}  // namespace
