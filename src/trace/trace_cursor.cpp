/*
 * Works out where each caret move lands and applies it to the caret, with or without the anchor.
 * movePosition() gets the new position from target(), which reads word, character and wrapped-line
 * boundaries, and passes it to setPosition(), which clamps it. A run of Up and Down shares x_, so
 * the caret keeps its column across shorter lines.
 */
#include "trace/trace_cursor.h"

#include <algorithm>
#include <tuple>

#include "trace/text_boundaries.h"
#include "trace/trace_layout.h"

namespace trace {

void TraceCursor::setPosition(qint64 pos, Mode mode) {
    position_ = std::clamp<qint64>(pos, 0, layout_->text().size());
    if (mode == Mode::MoveAnchor) anchor_ = position_;
}

void TraceCursor::movePosition(Move op, Mode mode, qint64 n) {
    if (op != Move::Up && op != Move::Down) x_ = -1;
    setPosition(target(op, mode, n), mode);
}

qint64 TraceCursor::target(Move op, Mode mode, qint64 n) {
    const TraceText& text = layout_->text();
    // With 3 to 8 selected, NextCharacter lands on 8 and PreviousCharacter on 3, whichever end the
    // caret is at.
    const bool collapse = mode == Mode::MoveAnchor && hasSelection();
    switch (op) {
        case Move::Start:
            return 0;
        case Move::End:
            return text.size();
        case Move::StartOfLine:
            return layout_->lineStart(layout_->lineOf(position_));
        case Move::EndOfLine:
            return lineEndForCaret(layout_->lineOf(position_));
        case Move::NextCharacter:
            return collapse ? selectionEnd() : nextCharacter(text, position_);
        case Move::PreviousCharacter:
            return collapse ? selectionStart() : previousCharacter(text, position_);
        case Move::NextWord:
            return wordStart(text, position_, true);
        case Move::PreviousWord:
            return wordStart(text, position_, false);
        case Move::Up:
            return linesAway(-n);
        case Move::Down:
            return linesAway(n);
    }
    return position_;
}

qint64 TraceCursor::lineEndForCaret(qint64 line) const {
    const TraceText& text = layout_->text();
    const qint64 start = layout_->lineStart(line);
    const WrappedLine end = layout_->lineEnd(start);
    if (end.hardBreak) return end.end - 1;
    if (end.end >= text.size()) return text.size();
    // After a wrap, end.end is already the next line's start, so the caret stops before the blank
    // to stay on this line.
    return end.end > start && text.charAt(end.end - 1).isSpace() ? end.end - 1 : end.end;
}

// Past the first or the last line, the caret goes to the text's start or end.
qint64 TraceCursor::linesAway(qint64 lines) {
    const qint64 from = layout_->lineOf(position_);
    const qint64 to = std::clamp<qint64>(from + lines, 0, layout_->lineCount() - 1);
    // Taken only on the first move of a run, and from the line being left.
    if (x_ < 0) x_ = layout_->xOf(layout_->line(from), position_);
    if (to == from) return lines < 0 ? 0 : layout_->text().size();
    return layout_->positionAtX(layout_->line(to), x_);
}

void TraceCursor::select(Unit unit) {
    const TraceText& text = layout_->text();
    qint64 start = 0, end = 0;
    if (unit == Unit::Word) {
        std::tie(start, end) = itemAt(text, position_, QTextBoundaryFinder::Word);
    } else {
        start = paragraphStart(text, position_);
        end = paragraphEnd(text, position_, text.size());
    }
    setPosition(start);
    setPosition(end, Mode::KeepAnchor);
}

}  // namespace trace
