/*
 * Answers an accessibility client's queries about a trace pane and carries out its edits by
 * calling the pane; it keeps no text or positions of its own. Qt obtains the interface through a
 * factory that has to be registered first, and reaches the text functions through
 * interface_cast(). Queries for a unit of text meet in unitAt(), which works in 64-bit positions
 * that are narrowed to int on the way out. Edits meet in replaceText(), which selects the stretch
 * and inserts over it, so they run the same code as typing.
 */
#include "trace/trace_pane_accessible.h"

#include <climits>

#include "trace/text_boundaries.h"
#include "trace/trace_pane.h"

namespace trace {

namespace {

// Qt's interface speaks int while the pane counts in qint64: position 3,000,000,000 comes out as
// 2,147,483,647 instead of wrapping to a negative offset.
int clampInt(qint64 v) {
    return static_cast<int>(std::clamp<qint64>(v, 0, INT_MAX));
}

// Qt passes the class name from the meta-object, so the literal has to follow if the class is
// renamed or moves to another namespace. A null result leaves the object to other factories.
QAccessibleInterface* tracePaneFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("trace::TracePane") && object && object->isWidgetType()) {
        return new TracePaneAccessible(static_cast<TracePane*>(object));
    }
    return nullptr;
}

}  // namespace

void installTracePaneAccessibility() {
    // The initializer of a local static runs once, so later calls register nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(tracePaneFactory);
        return true;
    }();
    (void)installed;
}

TracePaneAccessible::TracePaneAccessible(TracePane* pane)
    : QAccessibleWidget(pane, QAccessible::EditableText) {}

TracePane* TracePaneAccessible::pane() const {
    return static_cast<TracePane*>(widget());
}

// The pointer leaves as void*, so the caller can't adjust it to the right base. With several bases
// each cast has to happen here; a plain `this` would point at the wrong subobject.
void* TracePaneAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString TracePaneAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return pane()->text(0, kAccessibleSpan);
    return QAccessibleWidget::text(t);
}

QAccessible::State TracePaneAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

void TracePaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // The pane has one selection, so index 0 is the one that exists. Any other index, or no
    // selection, leaves both offsets at 0.
    if (selectionIndex != 0 || !pane()->hasSelection()) return;
    *startOffset = clampInt(pane()->selectionStart());
    *endOffset = clampInt(pane()->selectionEnd());
}

int TracePaneAccessible::selectionCount() const {
    return pane()->hasSelection() ? 1 : 0;
}

// Replaces the current selection, since there is no second one to add.
void TracePaneAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TracePaneAccessible::removeSelection(int selectionIndex) {
    // Drops the selection by setting the anchor to the caret; the caret stays put and no text
    // changes.
    if (selectionIndex == 0) pane()->setCursorPosition(pane()->cursorPosition());
}

void TracePaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    // startOffset becomes the anchor and endOffset the caret.
    if (selectionIndex == 0) pane()->setSelection(startOffset, endOffset);
}

int TracePaneAccessible::cursorPosition() const {
    return clampInt(pane()->cursorPosition());
}

void TracePaneAccessible::setCursorPosition(int position) {
    pane()->setCursorPosition(position);
}

QString TracePaneAccessible::text(int startOffset, int endOffset) const {
    return pane()->text(startOffset, endOffset);
}

int TracePaneAccessible::characterCount() const {
    return clampInt(pane()->characterCount());
}

std::pair<qint64, qint64> TracePaneAccessible::unitAt(qint64 offset,
                                                      QAccessible::TextBoundaryType type) const {
    TracePane* p = pane();
    const qint64 size = p->characterCount();
    // The position after the last character is allowed, as a caret can stand there.
    offset = std::clamp<qint64>(offset, 0, size);
    if (type == QAccessible::LineBoundary) {
        const qint64 line = p->lineOf(offset);
        // The last line has no successor to end it, so it ends with the text.
        const qint64 next = line + 1 < p->lineCount() ? p->lineStart(line + 1) : size;
        return {p->lineStart(line), next};
    }
    if (type == QAccessible::NoBoundary) return {0, std::min<qint64>(size, kAccessibleSpan)};
    const TraceText& text = p->text_;
    if (type == QAccessible::ParagraphBoundary) {
        // With its line break, within kAccessibleSpan either side.
        const qint64 to = std::min(size, offset + kAccessibleSpan);
        const qint64 end = paragraphEnd(text, offset, to);
        return {paragraphStart(text, offset, std::max<qint64>(0, offset - kAccessibleSpan)),
                end < to ? end + 1 : to};
    }
    const QTextBoundaryFinder::BoundaryType kind =
        type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                            : QTextBoundaryFinder::Sentence;
    return itemAt(text, offset, kind, 1024);
}

QString TracePaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    const auto [from, to] = unitAt(offset, boundaryType);
    *startOffset = clampInt(from);
    *endOffset = clampInt(to);
    return pane()->text(from, to);
}

QString TracePaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                              int* startOffset, int* endOffset) const {
    const auto [from, to] = unitAt(offset, type);
    // The unit at the start of the text has nothing before it: empty text, both offsets 0.
    if (from <= 0) {
        *startOffset = *endOffset = 0;
        return QString();
    }
    // The character just before this unit lies in the previous one. For lines of "ab\ncd" and
    // offset 4, the unit is [3, 5), and asking again at 2 gives [0, 3).
    return textAtOffset(clampInt(from - 1), type, startOffset, endOffset);
}

QString TracePaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                             int* startOffset, int* endOffset) const {
    const auto [from, to] = unitAt(offset, type);
    // `to` is exclusive, so reaching the character count means that no unit follows.
    if (to >= pane()->characterCount()) {
        *startOffset = *endOffset = characterCount();
        return QString();
    }
    return textAtOffset(clampInt(to), type, startOffset, endOffset);
}

QRect TracePaneAccessible::characterRect(int offset) const {
    TracePane* p = pane();
    const QRect at = p->cursorRect(offset);
    if (!at.isValid()) return QRect();
    const QRect next = p->cursorRect(offset + 1);
    // A character is as wide as the distance to the next caret position: carets at x 40 and 48
    // give 8. Where the next caret is on another line or out of view, as after a line's last
    // character, the width is 1.
    const int width = next.isValid() && next.top() == at.top() ? next.left() - at.left() : 1;
    return QRect(p->viewport()->mapToGlobal(at.topLeft()), QSize(std::max(width, 1), at.height()));
}

int TracePaneAccessible::offsetAtPoint(const QPoint& point) const {
    TracePane* p = pane();
    const QPoint local = p->viewport()->mapFromGlobal(point);
    // Only points inside the viewport count; positionAt() would give the nearest position for one
    // outside.
    if (!p->viewport()->rect().contains(local)) return -1;
    return clampInt(p->positionAt(local));
}

void TracePaneAccessible::scrollToSubstring(int startIndex, int) {
    TracePane* p = pane();
    // ensureCursorVisible() can only scroll to the caret, so the caret is moved there and then put
    // back. setSelection() leaves the view where it is, so the scroll survives the restoring.
    const qint64 anchor = p->anchorPosition(), position = p->cursorPosition();
    p->setCursorPosition(startIndex);
    p->ensureCursorVisible();
    p->setSelection(anchor, position);
}

QString TracePaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void TracePaneAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void TracePaneAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TracePaneAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    // insertText() writes over the selection. An empty range therefore makes this a plain
    // insertion, and an empty text a deletion. The client's edit leaves the caret behind the
    // inserted text.
    pane()->setSelection(startOffset, endOffset);
    pane()->insertText(text);
}

}  // namespace trace
