// The caret and the selection of a trace pane, and how they move: by character (grapheme
// cluster), word, line as wrapped and document, and selections of a word or a paragraph, as
// Qt's QTextCursor moves over a laid-out document. A value: copy it to tell afterwards what a
// move changed. Needs no widget: lines come from a TraceLayout, which must outlive it.
// UI thread only.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstdint>

namespace trace {

class TraceLayout;

class TraceCursor {
  public:
    enum class Move : std::uint8_t {
        Start,
        End,
        StartOfLine,
        // After the line's text, before the blank it wrapped after.
        EndOfLine,
        // With MoveAnchor these two first take a selection's end or start, as text boxes do.
        NextCharacter,
        PreviousCharacter,
        // The next word's start; this or the previous word's start.
        NextWord,
        PreviousWord,
        // Lines up or down, aimed at verticalMovementX().
        Up,
        Down,
    };
    enum class Mode : std::uint8_t { MoveAnchor, KeepAnchor };
    enum class Unit : std::uint8_t { Word, Paragraph };

    explicit TraceCursor(const TraceLayout& layout) : layout_(&layout) {}

    qint64 position() const { return position_; }
    qint64 anchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != position_; }
    qint64 selectionStart() const { return std::min(anchor_, position_); }
    qint64 selectionEnd() const { return std::max(anchor_, position_); }

    // Clamped to the text. Leaves verticalMovementX() as it is.
    void setPosition(qint64 pos, Mode mode = Mode::MoveAnchor);
    // Up and Down move `n` lines (a page: the view's lines per page); other moves ignore it.
    // A move other than Up and Down ends a run of them.
    void movePosition(Move op, Mode mode = Mode::MoveAnchor, qint64 n = 1);
    // Selects the word or the paragraph (without its line break) at the position.
    void select(Unit unit);

    // Where a run of Up and Down moves aims, from a line's left edge; -1 outside one, and
    // the first of a run aims where the caret stands.
    qreal verticalMovementX() const { return x_; }
    void setVerticalMovementX(qreal x) { x_ = x; }

  private:
    qint64 target(Move op, Mode mode, qint64 n);
    qint64 lineEndForCaret(qint64 line) const;
    qint64 linesAway(qint64 lines);

    const TraceLayout* layout_;
    qint64 position_ = 0;
    qint64 anchor_ = 0;
    qreal x_ = -1;
};

}  // namespace trace
