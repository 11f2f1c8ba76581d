// The trace pane as an accessibility client (a screen reader, over AT-SPI) sees it: an
// editable multi-line text with its characters, caret and selection, as Qt's own text
// boxes offer them. Offsets are the pane's character positions (clamped to int).
// Queries that would return a whole paragraph or the whole text (a receive log is one
// paragraph of any size) return at most kAccessibleSpan characters around the offset asked.
// UI thread only.
#pragma once

#include <QAccessibleWidget>

namespace trace {

class TracePane;

// Registers the pane's accessibility interface with Qt; idempotent.
void installTracePaneAccessibility();

class TracePaneAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
  public:
    // The most text handed to an accessibility client at once: in answer to a query, and in
    // one event that tells of text inserted or removed.
    static constexpr int kAccessibleSpan = 1 << 20;

    explicit TracePaneAccessible(TracePane* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

  private:
    TracePane* pane() const;
    // The stretch of the given kind that holds offset.
    std::pair<qint64, qint64> unitAt(qint64 offset, QAccessible::TextBoundaryType type) const;
};

}  // namespace trace
