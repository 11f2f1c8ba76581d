// What a screen reader reads of the transcript: the line the keyboard is on, as a read-only
// line of text whose caret moves with that line, so that moving up and down reads each line
// as a text box reads its lines.
#pragma once

#include <QAccessibleWidget>

namespace transcript {

class TranscriptView;

class TranscriptViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TranscriptViewAccessible(TranscriptView* view);
    // Makes the interface for every TranscriptView; call once (more calls do nothing).
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface, over the current line.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint&) const override { return 0; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

  private:
    QString line() const;
    TranscriptView* view() const;
};

}  // namespace transcript
