// The caret's moves over a laid-out log, without a widget: by character, word, wrapped line,
// page and document, across the storage blocks' boundary and between traces and text; and
// the word and paragraph a double and a triple click select.
#include "trace/trace_cursor.h"

#include <gtest/gtest.h>

#include "laid_out_log.h"

namespace {

using trace::TraceCursor;
using Move = TraceCursor::Move;
using Mode = TraceCursor::Mode;

// Received bytes over two storage blocks, a label, sent bytes, typed lines.
struct CursorLog : trace_test::LaidOutLog {
    // Text and model grow together through the helpers, so an index found in the model is a
    // position in the log. The layout comes last, once all the text is there.
    CursorLog() {
        std::vector<std::uint8_t> bytes = trace_test::someBytes(65536 + 400);
        // The two traces at the boundary are given known widths: "255  " takes five characters, so
        // it starts at blockBoundary - 5, and the single digit of 7 ends at blockBoundary + 1.
        bytes[65535] = 255;  // the first block's last byte
        bytes[65536] = 7;    // the second block's first
        decimal(bytes);
        // The received bytes open the log, so the length of the first 65536 traces is also the
        // position where the second block's text begins.
        blockBoundary = trace::decimalTrace(bytes.data(), 65536).size();
        plain("\n打开文件\n");
        for (int i = 0; i < 40; ++i) hex(static_cast<std::uint8_t>(0x30 + i));
        plain("\nabcdefghij\nx\n0123456789 😀 0123456789");
        layOut(300);
    }
    qint64 blockBoundary = 0;
};

struct Place {
    qint64 anchor;
    qint64 position;
    bool operator==(const Place&) const = default;
};

// Lets a failed comparison print both positions instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "anchor " << p.anchor << ", position " << p.position;
}

TEST(TraceCursor, MovesByCharacterWordLineAndDocument) {
    const CursorLog log;
    const qint64 b = log.blockBoundary;
    const qint64 t255 = b - 5;  // "255  ", the last trace before the boundary
    const qint64 line = log.layout.lineOf(b);
    const auto start = [&](qint64 k) { return log.layout.lineStart(k); };
    // The boundary lies inside a wrapped line, not at its start.
    ASSERT_LT(start(line), b);
    const qint64 hex = log.at(" 0x30");
    const qint64 letters = log.at("abcdefghij");
    // The blank in the search text matters: the line holds the digits twice, and the second time
    // they end the text without a blank. So the match is the start of the line.
    const qint64 lastLine = log.model.lastIndexOf("0123456789 ");
    // Positions count UTF-16 units and this character takes two, a surrogate pair; one step over
    // it therefore changes the position by 2.
    const qint64 emoji = log.at("😀");
    const qint64 end = log.model.size();

    // Positions are derived from the layout or looked up in the model, so the cases do not depend
    // on where the font makes a line wrap. In `from`, an anchor greater than the position is a
    // selection made backwards: from {20, 10}, right without shift gives 20, the larger end, not
    // 11. For Down, n counts lines, so 5 stands for a page.
    const struct {
        const char* name;
        Place from;
        Move op;
        Mode mode;
        qint64 n;
        Place to;
    } cases[] = {
        {"next word across the blocks' boundary",
         {t255 + 1, t255 + 1},
         Move::NextWord,
         Mode::MoveAnchor,
         1,
         {b, b}},
        {"previous word back across it",
         {b, b},
         Move::PreviousWord,
         Mode::MoveAnchor,
         1,
         {t255, t255}},
        {"previous word from a word's end",
         {b + 1, b + 1},
         Move::PreviousWord,
         Mode::MoveAnchor,
         1,
         {b, b}},
        {"next word through sent bytes",
         {hex + 2, hex + 2},
         Move::NextWord,
         Mode::MoveAnchor,
         1,
         {hex + 6, hex + 6}},
        {"shift+ctrl+right keeps the anchor",
         {t255, t255 + 1},
         Move::NextWord,
         Mode::KeepAnchor,
         1,
         {t255, b}},
        {"next character over a surrogate pair",
         {emoji, emoji},
         Move::NextCharacter,
         Mode::MoveAnchor,
         1,
         {emoji + 2, emoji + 2}},
        {"previous character over it",
         {emoji + 2, emoji + 2},
         Move::PreviousCharacter,
         Mode::MoveAnchor,
         1,
         {emoji, emoji}},
        {"right takes a selection's end",
         {20, 10},
         Move::NextCharacter,
         Mode::MoveAnchor,
         1,
         {20, 20}},
        {"left takes its start", {10, 20}, Move::PreviousCharacter, Mode::MoveAnchor, 1, {10, 10}},
        {"shift+right extends it", {10, 20}, Move::NextCharacter, Mode::KeepAnchor, 1, {10, 21}},
        {"start of the wrapped line the boundary is on",
         {b + 1, b + 1},
         Move::StartOfLine,
         Mode::MoveAnchor,
         1,
         {start(line), start(line)}},
        {"end of a wrapped line: before the blank it wrapped after",
         {start(line), start(line)},
         Move::EndOfLine,
         Mode::MoveAnchor,
         1,
         {start(line + 1) - 1, start(line + 1) - 1}},
        {"end of a line that a line break ends",
         {letters + 3, letters + 3},
         Move::EndOfLine,
         Mode::MoveAnchor,
         1,
         {letters + 10, letters + 10}},
        {"end of the last line",
         {lastLine, lastLine},
         Move::EndOfLine,
         Mode::MoveAnchor,
         1,
         {end, end}},
        {"shift+end keeps the anchor",
         {letters, letters},
         Move::EndOfLine,
         Mode::KeepAnchor,
         1,
         {letters, letters + 10}},
        {"down from a line's start",
         {start(line), start(line)},
         Move::Down,
         Mode::MoveAnchor,
         1,
         {start(line + 1), start(line + 1)}},
        {"down a page",
         {start(line), start(line)},
         Move::Down,
         Mode::MoveAnchor,
         5,
         {start(line + 5), start(line + 5)}},
        {"up into the line across the boundary, same column",
         {start(line + 1) + 3, start(line + 1) + 3},
         Move::Up,
         Mode::MoveAnchor,
         1,
         {start(line) + 3, start(line) + 3}},
        {"shift+down keeps the anchor",
         {start(line) + 3, start(line) + 3},
         Move::Down,
         Mode::KeepAnchor,
         1,
         {start(line) + 3, start(line + 1) + 3}},
        {"up on the first line goes to the start", {5, 5}, Move::Up, Mode::MoveAnchor, 1, {0, 0}},
        {"down on the last line goes to the end",
         {lastLine + 2, lastLine + 2},
         Move::Down,
         Mode::MoveAnchor,
         1,
         {end, end}},
        {"shift+ctrl+end", {b, b}, Move::End, Mode::KeepAnchor, 1, {b, end}},
        {"ctrl+home", {b, end}, Move::Start, Mode::MoveAnchor, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCursor cursor(log.layout);
        // The first call moves the anchor and the position together, the second moves the position
        // alone, which builds any selection, backwards ones included. The cursor is new for each
        // case, so no aim is left over from an earlier vertical move.
        cursor.setPosition(c.from.anchor);
        cursor.setPosition(c.from.position, Mode::KeepAnchor);
        cursor.movePosition(c.op, c.mode, c.n);
        // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        EXPECT_EQ((Place{cursor.anchor(), cursor.position()}), c.to);
    }
    // The end of a wrapped line is before its last blank, not past it.
    EXPECT_EQ(log.model[start(line + 1) - 1], u' ');
}

TEST(TraceCursor, UpAndDownInARowKeepTheirAimPastAShortLine) {
    const CursorLog log;
    const qint64 letters = log.at("abcdefghij");
    // Searched with its line breaks because an "x" also stands in each sent byte's trace, such as
    // " 0x30"; the 1 steps over the leading break.
    const qint64 shortLine = log.at("\nx\n") + 1;
    const qint64 digits = log.at("0123456789");
    TraceCursor cursor(log.layout);
    // Column 6 becomes the aim of the run. The line "x" has just one character, so the caret stops
    // at column 1 there, yet the next Down lands on column 6 again.
    cursor.setPosition(letters + 6);
    const struct {
        Move op;
        qint64 expected;
    } steps[] = {
        {Move::Down, shortLine + 1},  // as far as "x" goes
        {Move::Down, digits + 6},     // back to the column the run began at
        {Move::Up, shortLine + 1},          {Move::Up, letters + 6},
        {Move::NextCharacter, letters + 7},  // ends the run: the next one aims anew
        {Move::Down, shortLine + 1},        {Move::Down, digits + 7},
    };
    // One cursor walks through all the steps, so each expected position depends on those before
    // it, and the order of the table matters. The step to column 7 replaces the old aim: the last
    // Down reaches digits + 7, not digits + 6.
    for (const auto& step : steps) {
        cursor.movePosition(step.op);
        EXPECT_EQ(cursor.position(), step.expected);
    }
}

// Word selection takes the digits without the blanks after them: for "255  " from b - 5 the caret
// at b - 4 selects up to b - 2. A paragraph runs between line breaks, however many wrapped lines
// and storage blocks it covers, and leaves out the break that ends it: the sent bytes end at
// letters - 1, where the break stands.
TEST(TraceCursor, SelectsTheWordOrTheParagraphAtTheCaret) {
    const CursorLog log;
    const qint64 b = log.blockBoundary;
    const qint64 hex = log.at(" 0x30");
    const qint64 letters = log.at("abcdefghij");
    const qint64 lastParagraph = log.at("0123456789");
    const struct {
        const char* name;
        qint64 at;
        TraceCursor::Unit unit;
        Place selected;
    } cases[] = {
        {"the digits of a byte", b - 4, TraceCursor::Unit::Word, {b - 5, b - 2}},
        {"received bytes over both blocks", b, TraceCursor::Unit::Paragraph, {0, log.at("\n")}},
        {"sent bytes between two labels",
         hex + 7,
         TraceCursor::Unit::Paragraph,
         {hex, letters - 1}},
        {"the last paragraph, without a line break",
         log.at("😀"),
         TraceCursor::Unit::Paragraph,
         {lastParagraph, log.model.size()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCursor cursor(log.layout);
        cursor.setPosition(c.at);
        cursor.select(c.unit);
        // Checks the direction too: the anchor is at the start of the selection and the position
        // at its end.
        EXPECT_EQ((Place{cursor.anchor(), cursor.position()}), c.selected);
    }
}

}  // namespace
