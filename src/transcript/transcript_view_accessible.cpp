/*
 * Answers a screen reader's questions about a TranscriptView once install() has registered the
 * factory with Qt. The adapter keeps no text of its own: the text queries go through line() to the
 * view, which gives its current line afresh. Offsets are therefore positions within that one line
 * and mean something else once the current line moves.
 */
#include "transcript/transcript_view_accessible.h"

#include "transcript/transcript_view.h"

namespace transcript {
namespace {

// The name compared is the one Qt's meta-object gives, namespace included. It is checked before
// the static_cast, which checks nothing at run time; null leaves the object to other factories.
QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("transcript::TranscriptView") && object->isWidgetType())
        return new TranscriptViewAccessible(static_cast<TranscriptView*>(object));
    return nullptr;
}

}  // namespace

TranscriptViewAccessible::TranscriptViewAccessible(TranscriptView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void TranscriptViewAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

TranscriptView* TranscriptViewAccessible::view() const {
    return static_cast<TranscriptView*>(widget());
}

QString TranscriptViewAccessible::line() const {
    return view()->currentLineText();
}

void* TranscriptViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast must come before the pointer becomes void*: with two base classes, the text part
    // lies at another address than the object itself.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TranscriptViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // The role given in the constructor is that of an editable text, so the state has to say that
    // this one cannot be typed in.
    s.readOnly = true;
    s.editable = false;
    s.multiLine = false;
    return s;
}

QString TranscriptViewAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return line();
    return QAccessibleWidget::text(t);
}

void TranscriptViewAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
}

QString TranscriptViewAccessible::text(int startOffset, int endOffset) const {
    return line().mid(startOffset, endOffset - startOffset);
}

int TranscriptViewAccessible::characterCount() const {
    return static_cast<int>(line().size());
}

QString TranscriptViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const {
    QString all = line();
    // An offset at the end or past it has no character and falls through to the whole line.
    if (type == QAccessible::CharBoundary && offset < all.size()) {
        *startOffset = offset;
        *endOffset = offset + 1;
        return all.mid(offset, 1);
    }
    // Words, sentences, lines, paragraphs: the line is all of them.
    *startOffset = 0;
    *endOffset = static_cast<int>(all.size());
    return all;
}

QString TranscriptViewAccessible::textBeforeOffset(int, QAccessible::TextBoundaryType,
                                                   int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    return {};
}

// Nothing follows the line, so the range is empty and sits at its end.
QString TranscriptViewAccessible::textAfterOffset(int, QAccessible::TextBoundaryType,
                                                  int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = characterCount();
    return {};
}

QRect TranscriptViewAccessible::characterRect(int) const {
    return {};
}

QString TranscriptViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

}  // namespace transcript
