// What the operator does with a trace pane by the mouse: placing the caret, selecting by
// dragging and by double and triple clicks, the middle-button paste, dragging text out and
// dropping it in; and the focus and the timers that go with them.
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include "trace/trace_pane.h"

namespace trace {

namespace {

// Milliseconds between scroll steps while the pointer is held above or below the view: at most 20
// lines a second.
constexpr int kDragScrollMs = 50;

}  // namespace

// --- mouse ---------------------------------------------------------------------------------

void TracePane::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    cursor_.setVerticalMovementX(-1);
    if (event->button() == Qt::LeftButton) {
        const qint64 at = positionAt(point);
        // Pressed on the selection: it may be dragged away (as Qt's text boxes do).
        if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && at >= selectionStart() &&
            at < selectionEnd() && selectionEnd() - selectionStart() <= kCopyAtOnce) {
            // Whether this is a click or a drag is not known yet, so the selection is left alone
            // until mouseMoveEvent() or mouseReleaseEvent() decides. The length limit bounds the
            // text that startDrag() copies in one go.
            mightDrag_ = true;
            dragPoint_ = point;
            return;
        }
        const TraceCursor before = cursor_;
        if (sinceDoubleClick_.isValid() &&
            sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
            (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
            sinceDoubleClick_.invalidate();
            cursor_.setPosition(at);
            cursor_.select(TraceCursor::Unit::Paragraph);
            caretMoved(before);
            return;
        }
        cursor_.setPosition(at, event->modifiers() & Qt::ShiftModifier
                                    ? TraceCursor::Mode::KeepAnchor
                                    : TraceCursor::Mode::MoveAnchor);
        ensureCursorVisible();
        caretMoved(before);
        selecting_ = true;
        dragPoint_ = point;
    } else if (event->button() == Qt::MiddleButton &&
               QApplication::clipboard()->supportsSelection()) {
        // The primary selection exists on platforms such as X11. The caret is moved first, so the
        // text lands under the pointer and not at the old caret.
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            setCursorPosition(positionAt(point));
            insertText(text);
        }
    }
}

void TracePane::mouseMoveEvent(QMouseEvent* event) {
    if (mightDrag_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - dragPoint_).manhattanLength() >=
            QApplication::startDragDistance()) {
            // Cleared before startDrag(), whose exec() runs its own event loop until the drop, so
            // that no later move starts a second drag.
            mightDrag_ = false;
            startDrag();
        }
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    dragPoint_ = event->position().toPoint();
    const QRect area = viewport()->rect();
    // Outside the view the timer takes over, working from the dragPoint_ stored above, so
    // scrolling goes on while the mouse is held still. A running timer is not restarted, as steady
    // moves would keep putting off its next tick.
    if (dragPoint_.y() < area.top() || dragPoint_.y() > area.bottom()) {
        if (!dragScrollTimer_.isActive()) dragScrollTimer_.start(kDragScrollMs, this);
        return;
    }
    dragScrollTimer_.stop();
    setSelection(anchorPosition(), positionAt(dragPoint_));
}

void TracePane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (mightDrag_) {
        // A click on the selection that did not drag puts the caret there.
        mightDrag_ = false;
        const TraceCursor before = cursor_;
        cursor_.setPosition(positionAt(event->position().toPoint()));
        ensureCursorVisible();
        caretMoved(before);
        return;
    }
    dragScrollTimer_.stop();
    // The X11 selection is set once, at the end of the drag, rather than on every move; after a
    // plain click nothing is selected and the call does nothing.
    if (selecting_) setPrimarySelection();
    selecting_ = false;
}

// Qt delivers this in place of the second press, so selecting_ stays false and moving the mouse
// afterwards does not stretch the word selection.
void TracePane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const TraceCursor before = cursor_;
    cursor_.setPosition(positionAt(point));
    cursor_.select(TraceCursor::Unit::Word);
    caretMoved(before);
    setPrimarySelection();
    sinceDoubleClick_.start();
    doubleClickPoint_ = point;
}

// --- drag and drop -------------------------------------------------------------------------

void TracePane::startDrag() {
    // The range is noted before exec(), during which dropEvent() can run and change the selection.
    const qint64 from = selectionStart(), to = selectionEnd();
    auto* data = new QMimeData;
    data->setText(selectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // dropEvent() sets this during exec() when it has removed the source text itself; deleting the
    // range once more would then take out other text.
    movedInside_ = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved out to another widget or program: the text leaves this log.
    if (action == Qt::MoveAction && !movedInside_ && drag->target() != viewport()) {
        replace(from, to, QString());
        setCursorPosition(from);
    }
}

void TracePane::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TracePane::dragMoveEvent(QDragMoveEvent* event) {
    dropCaret_ = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void TracePane::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = -1;
    viewport()->update();
}

void TracePane::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    qint64 at = positionAt(event->position().toPoint());
    const QString text = event->mimeData()->text();
    if (event->source() == this && event->dropAction() == Qt::MoveAction && hasSelection()) {
        const qint64 from = selectionStart(), to = selectionEnd();
        // Both edges count as the selection itself, since moving the text there would leave the
        // log unchanged.
        if (at >= from && at <= to) {
            event->ignore();  // dropped onto itself: nothing moves
            viewport()->update();
            return;
        }
        replace(from, to, QString());
        // Removing the source shifts what lies after it: with 10..15 selected and a drop at 20,
        // five characters go and the text is inserted at 15. A drop before the selection needs no
        // change.
        if (at > to) at -= to - from;
        movedInside_ = true;
    }
    setCursorPosition(at);
    insertText(text);
    event->acceptProposedAction();
}

// --- focus and timers ----------------------------------------------------------------------

void TracePane::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TracePane::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    // The caret is hidden at once; with the timer stopped it could otherwise stay in its visible
    // half of a blink.
    caretShown_ = false;
    viewport()->update();
}

void TracePane::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        caretShown_ = !caretShown_;
        const QRect caret = cursorRect();
        if (caret.isValid()) viewport()->update(caret);
    } else if (event->timerId() == dragScrollTimer_.timerId()) {
        // Dragging past the top or the bottom scrolls a line at a time and selects along.
        const QRect area = viewport()->rect();
        // mouseMoveEvent() stops this timer once the pointer is back inside, so a point that is
        // not above the top is taken as below the bottom.
        const int step = dragPoint_.y() < area.top() ? -1 : 1;
        scrollToLine(firstVisibleLine() + step);
        // The point is brought back to the nearest edge, so the selection reaches the line at that
        // edge after the scroll: with rows 0 to 399, y = 450 becomes 399.
        const QPoint inside(dragPoint_.x(), std::clamp(dragPoint_.y(), area.top(), area.bottom()));
        setSelection(anchorPosition(), positionAt(inside));
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace trace
