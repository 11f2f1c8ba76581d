// What the operator does with a trace pane's text from the keyboard: the caret and the
// selection, typing and deleting, the editing keys and the input method.
#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "trace/text_boundaries.h"
#include "trace/trace_pane.h"

namespace trace {

namespace {

using Move = TraceCursor::Move;
using Mode = TraceCursor::Mode;

// The keys that move the caret, and how. Start and end of a block are those of a line, as
// before.
struct MoveKey {
    QKeySequence::StandardKey key;
    Move op;
    // MoveAnchor takes the anchor along and so drops the selection; KeepAnchor extends it.
    Mode mode;
    bool page;  // moves up or down by the lines in view, not by one
};

// Searched from the top by handleMoveKey(), and the first entry that matches the key decides.
constexpr MoveKey kMoveKeys[] = {
    {QKeySequence::MoveToNextChar, Move::NextCharacter, Mode::MoveAnchor, false},
    {QKeySequence::MoveToPreviousChar, Move::PreviousCharacter, Mode::MoveAnchor, false},
    {QKeySequence::SelectNextChar, Move::NextCharacter, Mode::KeepAnchor, false},
    {QKeySequence::SelectPreviousChar, Move::PreviousCharacter, Mode::KeepAnchor, false},
    {QKeySequence::MoveToNextWord, Move::NextWord, Mode::MoveAnchor, false},
    {QKeySequence::MoveToPreviousWord, Move::PreviousWord, Mode::MoveAnchor, false},
    {QKeySequence::SelectNextWord, Move::NextWord, Mode::KeepAnchor, false},
    {QKeySequence::SelectPreviousWord, Move::PreviousWord, Mode::KeepAnchor, false},
    {QKeySequence::MoveToStartOfLine, Move::StartOfLine, Mode::MoveAnchor, false},
    {QKeySequence::MoveToEndOfLine, Move::EndOfLine, Mode::MoveAnchor, false},
    {QKeySequence::SelectStartOfLine, Move::StartOfLine, Mode::KeepAnchor, false},
    {QKeySequence::SelectEndOfLine, Move::EndOfLine, Mode::KeepAnchor, false},
    {QKeySequence::MoveToStartOfBlock, Move::StartOfLine, Mode::MoveAnchor, false},
    {QKeySequence::MoveToEndOfBlock, Move::EndOfLine, Mode::MoveAnchor, false},
    {QKeySequence::MoveToStartOfDocument, Move::Start, Mode::MoveAnchor, false},
    {QKeySequence::MoveToEndOfDocument, Move::End, Mode::MoveAnchor, false},
    {QKeySequence::SelectStartOfDocument, Move::Start, Mode::KeepAnchor, false},
    {QKeySequence::SelectEndOfDocument, Move::End, Mode::KeepAnchor, false},
    {QKeySequence::MoveToNextLine, Move::Down, Mode::MoveAnchor, false},
    {QKeySequence::MoveToPreviousLine, Move::Up, Mode::MoveAnchor, false},
    {QKeySequence::SelectNextLine, Move::Down, Mode::KeepAnchor, false},
    {QKeySequence::SelectPreviousLine, Move::Up, Mode::KeepAnchor, false},
    {QKeySequence::MoveToNextPage, Move::Down, Mode::MoveAnchor, true},
    {QKeySequence::MoveToPreviousPage, Move::Up, Mode::MoveAnchor, true},
    {QKeySequence::SelectNextPage, Move::Down, Mode::KeepAnchor, true},
    {QKeySequence::SelectPreviousPage, Move::Up, Mode::KeepAnchor, true},
};

}  // namespace

// --- caret and selection -------------------------------------------------------------------

void TracePane::setSelection(qint64 anchor, qint64 position) {
    // Changes to the caret follow one pattern: copy the cursor, change it, then hand the copy to
    // caretMoved(), which finds out what to repaint and announce.
    const TraceCursor before = cursor_;
    // Sets both ends, after which the next call moves the caret alone. setSelection(10, 4) leaves
    // the anchor at 10 and the caret at 4, selecting [4, 10).
    cursor_.setPosition(anchor);
    cursor_.setPosition(position, Mode::KeepAnchor);
    caretMoved(before);
}

void TracePane::caretMoved(const TraceCursor& before) {
    // Without a move there is no repaint and no signal. A forward delete, for one, leaves the
    // caret at the same position.
    if (before.position() == cursor_.position() && before.anchor() == cursor_.anchor()) return;
    restartBlink();
    viewport()->update();
    const bool selectionMoved =
        before.selectionStart() != selectionStart() || before.selectionEnd() != selectionEnd();
    // Events are built only while an accessibility client is listening. The selection event
    // carries the caret too, so one event is enough.
    if (QAccessible::isActive()) {
        if (selectionMoved) {
            QAccessibleTextSelectionEvent event(this, static_cast<int>(selectionStart()),
                                                static_cast<int>(selectionEnd()));
            event.setCursorPosition(static_cast<int>(cursor_.position()));
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextCursorEvent event(this, static_cast<int>(cursor_.position()));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (before.position() != cursor_.position()) emit cursorPositionChanged();
    // Swapping anchor and caret of the same stretch, 4 and 10 to 10 and 4, moves the caret but not
    // the selection, so only cursorPositionChanged is emitted.
    if (selectionMoved) emit selectionChanged();
}

void TracePane::restartBlink() {
    // The caret shows at once after a move, rather than staying dark for the rest of a blink.
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        // The flash time covers a full cycle, shown and hidden, so the timer runs at half of it:
        // 1000 ms gives a tick every 500 ms. With a flash time of 0 the caret doesn't blink.
        blinkTimer_.start(flash / 2, this);
    } else {
        blinkTimer_.stop();
    }
}

// --- editing -------------------------------------------------------------------------------

void TracePane::insertText(const QString& text) {
    const TraceCursor before = cursor_;
    // Taken before replace(), because the selection no longer describes the old stretch
    // afterwards.
    const qint64 from = selectionStart();
    const qint64 inserted = replace(from, selectionEnd(), text);
    // Uses the count replace() returns, not the length of `text`: "a\r\nb" has 4 characters but
    // goes in as 3, and the caret would land one too far.
    cursor_.setPosition(from + inserted);
    // Scrolls before caretMoved(), so receivers of its signals find the view already in place.
    ensureCursorVisible();
    caretMoved(before);
}

void TracePane::deleteSelectionOr(qint64 from, qint64 to) {
    // A selection takes precedence, and the given range is then ignored.
    if (hasSelection()) {
        insertText(QString());
        return;
    }
    // Backspace at the start of the text or Delete at its end arrives here with an empty range,
    // and nothing happens.
    if (from >= to) return;
    const TraceCursor before = cursor_;
    replace(from, to, QString());
    cursor_.setPosition(from);
    ensureCursorVisible();
    caretMoved(before);
}

// --- keyboard ------------------------------------------------------------------------------

bool TracePane::event(QEvent* event) {
    // Qt sends this event before it looks for a matching shortcut. Accepting it makes the key
    // arrive as an ordinary key press instead.
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the text, not to shortcuts of the window. Tab is not one.
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys on the numeric keypad count like their twins on the main block.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        bool mine = false;
        if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
            // Printable keys have codes below Key_Escape, where Qt's special keys begin. Tab and
            // Backspace lie above it, so Backspace has to be named and Tab stays out.
            mine = key->key() < Qt::Key_Escape || key->key() == Qt::Key_Return ||
                   key->key() == Qt::Key_Enter || key->key() == Qt::Key_Delete ||
                   key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Home ||
                   key->key() == Qt::Key_End || key->key() == Qt::Key_Left ||
                   key->key() == Qt::Key_Right || key->key() == Qt::Key_Up ||
                   key->key() == Qt::Key_Down;
        }
        // These usually carry Ctrl or another modifier, which the test above turns away.
        for (QKeySequence::StandardKey k :
             {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::SelectAll,
              QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
              QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
              QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
              QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
              QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord}) {
            mine = mine || key->matches(k);
        }
        if (mine) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TracePane::handleEditKey(QKeyEvent* e) {
    // Movement comes first and returns before the reset below, so that a run of Up or Down keeps
    // its x.
    if (handleMoveKey(e)) return true;
    // Up and down aim at the x where a run of them began; any other key ends the run.
    cursor_.setVerticalMovementX(-1);
    return handleTextKey(e);
}

bool TracePane::handleMoveKey(QKeyEvent* e) {
    for (const MoveKey& key : kMoveKeys) {
        if (!e->matches(key.key)) continue;
        const TraceCursor before = cursor_;
        // A page is as many single line moves as there are lines in view.
        cursor_.movePosition(key.op, key.mode, key.page ? view_.linesPerPage() : 1);
        // Runs even when the caret can't move any further, so pressing a key at the end of the
        // text still brings a scrolled-away caret back into view.
        ensureCursorVisible();
        caretMoved(before);
        return true;
    }
    return false;
}

// Returns false only for a key that neither edits nor types, which keyPressEvent() then hands to
// the base class.
bool TracePane::handleTextKey(QKeyEvent* e) {
    const qint64 position = cursor_.position();
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->matches(QKeySequence::Copy)) {
        copy();
    } else if (e->matches(QKeySequence::Cut)) {
        cut();
    } else if (e->matches(QKeySequence::Paste)) {
        paste();
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        // The last argument gives the direction: false looks back from the caret, true ahead.
        deleteSelectionOr(wordStart(text_, position, false), position);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        deleteSelectionOr(position, wordStart(text_, position, true));
    } else if (e->matches(QKeySequence::Delete)) {
        deleteSelectionOr(position, nextCharacter(text_, position));
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        // Back by a code point: a character built of several goes piece by piece.
        const bool pair = position >= 2 && text_.charAt(position - 1).isLowSurrogate() &&
                          text_.charAt(position - 2).isHighSurrogate();
        // A surrogate pair at 3 and 4 with the caret at 5 loses both halves, [3, 5), since half a
        // pair is not valid text. An "e" followed by a combining accent loses just the accent. At
        // position 0 the range is empty.
        deleteSelectionOr(std::max<qint64>(0, position - (pair ? 2 : 1)), position);
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Has to come before the typing branch, where the carriage return these keys carry as text
        // would be refused as unprintable.
        insertText(QStringLiteral("\n"));
    } else {
        const QString typed = e->text();
        // A character outside the 16-bit range arrives as two surrogates, which don't count as
        // printable one by one, hence the extra test. Control characters such as a tab are
        // refused, and so is text typed with Ctrl or Meta.
        if (typed.isEmpty() || !(typed.front().isPrint() || typed.front().isSurrogate()) ||
            (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            return false;
        }
        insertText(typed);
    }
    return true;
}

void TracePane::keyPressEvent(QKeyEvent* event) {
    if (handleEditKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// --- input method --------------------------------------------------------------------------

void TracePane::inputMethodEvent(QInputMethodEvent* event) {
    // An event that only updates the composition has neither a commit string nor a replacement,
    // and leaves the text alone.
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // With a selection, the commit replaces that and the requested range is not used.
        if (event->replacementLength() > 0 && !hasSelection()) {
            // replacementStart() counts from the caret: with the caret at 20, start -3 and length
            // 3 select [17, 20).
            const qint64 from =
                std::clamp<qint64>(cursor_.position() + event->replacementStart(), 0, text_.size());
            setSelection(from, std::min(text_.size(), from + event->replacementLength()));
        }
        // An empty commit string with a replacement length deletes the range selected above.
        insertText(event->commitString());
    }
    event->accept();
}

// An input method sees the text around the caret, as far as a word's boundary is looked for.
QVariant TracePane::inputMethodQuery(Qt::InputMethodQuery query) const {
    const qint64 position = cursor_.position();
    // Start of the text handed out. The caret and anchor positions below are relative to it and
    // must stay so, or the input method would look in the wrong place. Near the start of the log
    // it is 0.
    const qint64 around = std::max<qint64>(0, position - kBoundaryWindow);
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            // cursorRect() is in viewport coordinates, whereas the input method expects those of
            // the widget.
            return QRect(cursorRect().translated(viewport()->pos()));
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return static_cast<int>(position - around);
        case Qt::ImAnchorPosition:
            // The anchor may be far outside the stretch handed out, so it is held to the ends: 0,
            // or a window on each side of the caret.
            return static_cast<int>(
                std::clamp<qint64>(cursor_.anchor() - around, 0, 2 * kBoundaryWindow));
        case Qt::ImSurroundingText:
            return text_.text(around, position + kBoundaryWindow);
        case Qt::ImCurrentSelection:
            // Above 4,194,304 characters the answer is empty, so that a query doesn't build a huge
            // string on the UI thread.
            return selectionEnd() - selectionStart() <= kCopyAtOnce ? selectedText() : QString();
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace trace
