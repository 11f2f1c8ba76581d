// A trace log pane: an editable, selectable text view over a log that only grows at its end,
// possibly by hundreds of MB, most of it one paragraph.
//
// Principles of operation: the pane keeps what its text is a function of (TraceText: the
// bytes, the labels), not the text. Lines are wrapped at the pane's width with its font by
// arithmetic over token widths (LineWrapper), and only every 64th line start is kept
// (WrapIndex); text is produced for the lines in view, for copy and for save only. Appends
// are taken at once and shown at the next frame: whatever arrives within one frame (16 ms)
// costs one repaint, of the lines that changed, and the scroll bar only when its range
// changed. The view follows the end only while it is at the end. The operator edits, selects,
// copies and pastes as in any text box; an edit turns the edited stretch into ordinary text
// and appends still go to the end. Save and copies of large selections run on a thread of
// their own from a snapshot; the pane reports their progress. Tab and Shift+Tab move the
// focus on, never into the text.
//
// UI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/trace_metrics.h"
#include "trace/trace_text.h"
#include "trace/wrap_index.h"

class QMenu;
class QTextLayout;

namespace trace {

class QuietScrollBar;
class SaveDialogs;
class TraceExport;

class TracePane : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TracePane(QWidget* parent = nullptr);
    ~TracePane() override;

    // --- what the program writes: always at the very end, caret and selection untouched ---
    // Received bytes, each as its decimal trace.
    void appendDecimal(const std::uint8_t* data, std::size_t n);
    // A sent byte, as its hex trace.
    void appendHex(std::uint8_t value);
    // Text; "\r\n", "\r" and paragraph separators become line breaks.
    void appendAtEnd(const QString& text);
    // Puts line on a line of its own: after the text if that ends with a line break, else
    // after a new one.
    void appendLine(const QString& line);
    void clearText();

    // --- the text, as appended and edited ---
    qint64 characterCount() const { return text_.size(); }
    QString text() const { return text_.text(0, text_.size()); }
    QString text(qint64 from, qint64 to) const { return text_.text(from, to); }

    // --- caret and selection, in characters of the text ---
    qint64 cursorPosition() const { return position_; }
    qint64 anchorPosition() const { return anchor_; }
    bool hasSelection() const { return anchor_ != position_; }
    qint64 selectionStart() const { return std::min(anchor_, position_); }
    qint64 selectionEnd() const { return std::max(anchor_, position_); }
    QString selectedText() const { return text_.text(selectionStart(), selectionEnd()); }
    // Clamped to the text; the view stays where it is.
    void setSelection(qint64 anchor, qint64 position);
    void setCursorPosition(qint64 position) { setSelection(position, position); }
    // Scrolls so that the caret's line is in view.
    void ensureCursorVisible();

    // --- lines as shown ---
    qint64 lineCount() const;
    qint64 lineStart(qint64 line) const;
    // Starts of lines [first, first + count), as far as there are lines.
    std::vector<qint64> lineStarts(qint64 first, qint64 count) const {
        return index_.lineStarts(first, count);
    }
    // The line holding pos (a position where a line wraps belongs to the later line).
    qint64 lineOf(qint64 pos) const;
    // The line's text without its line break.
    QString lineText(qint64 line) const;
    qint64 firstVisibleLine() const;
    // Where a caret at pos is drawn, in viewport coordinates; empty when its line is not in
    // view.
    QRect cursorRect(qint64 pos) const;
    QRect cursorRect() const { return cursorRect(position_); }
    // The caret position nearest to a viewport point.
    qint64 positionAt(const QPoint& point) const;

    // Shows what is pending now instead of at the next frame.
    void updateNow();

    // Where "Save…" asks for a file and reports a failure; the real dialogs unless set.
    void setSaveDialogs(SaveDialogs* dialogs) { dialogs_ = dialogs; }
    // A save or a copy of a large selection is running.
    bool busy() const;
    QMenu* createStandardContextMenu();

  public slots:
    void copy();
    void cut();
    void paste();
    void selectAll();
    // Asks for a file and saves the whole log to it in the background.
    void save();
    // Saves the whole log to path in the background; false when a save is already running.
    bool saveTo(const QString& path);

  signals:
    // A background task's progress ("Save…", "Copy"): 0 to 100.
    void backgroundTaskProgress(const QString& task, int percent);
    void backgroundTaskFinished(const QString& task);
    // message: empty on success, else why the save failed.
    void saveFinished(bool ok, const QString& message);
    void copyFinished();
    void cursorPositionChanged();
    void selectionChanged();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    friend class TracePaneAccessible;

    // A line in view: where it starts and ends, where it is drawn, how it is drawn.
    struct ShownLine {
        qint64 line = 0;
        qint64 start = 0;
        qint64 end = 0;      // where the next line starts
        qint64 textEnd = 0;  // end without the line break
        qreal y = 0;
        qreal height = 0;      // how far it moves the next line down
        qreal textHeight = 0;  // the height of its text
        bool tokensOnly = false;
    };
    struct CachedLayout {
        qint64 start = -1;
        qint64 end = -1;
        std::unique_ptr<QTextLayout> layout;
    };

    // Content changes.
    void appended(qint64 from);
    // Replaces [from, to) by `with`, its line breaks made '\n'; returns how many characters
    // went in.
    qint64 replace(qint64 from, qint64 to, const QString& with);
    // Tells an accessibility client that [from, to) is about to go.
    void tellRemoved(qint64 from, qint64 to);
    void frame();
    void scheduleFrame();
    void relayout();
    Fixed wrapWidth() const;

    // Geometry. The lines in view stay valid until the next change of content, scroll or size.
    const std::vector<ShownLine>& shownLines() const;
    ShownLine describeLine(qint64 line, qint64 start, qint64 end) const;
    bool tokensOnly(qint64 from, qint64 to) const;
    QTextLayout& layoutOf(qint64 start, qint64 end) const;
    qreal xOf(const ShownLine& line, qint64 pos) const;
    qint64 positionInLine(const ShownLine& line, qreal x) const;
    int linesPerPage() const;
    void updateScrollRange(bool exact);
    void scrollToLine(qint64 line);

    // Painting.
    void drawTokens(QPainter& painter, const ShownLine& line) const;
    void drawLayout(QPainter& painter, const ShownLine& line) const;

    // Editing and moving.
    void moveTo(qint64 position, bool keepAnchor);
    qint64 nextCursorPosition(qint64 pos) const;
    qint64 previousCursorPosition(qint64 pos) const;
    qint64 wordBoundary(qint64 pos, bool forward) const;
    qint64 lineEndForCaret(qint64 line) const;
    qint64 verticalMove(qint64 lines) const;
    void selectWordAt(qint64 pos);
    void selectParagraphAt(qint64 pos);
    void insertText(const QString& text);
    void deleteSelectionOr(qint64 from, qint64 to);
    void caretMoved(qint64 oldPosition, qint64 oldAnchor);
    void restartBlink();
    void setPrimarySelection();
    void startDrag();
    bool handleEditKey(QKeyEvent* event);
    // A key that moves the caret or extends the selection. `aimedX` is where up and down aimed
    // before this key, -1 if they did not.
    bool handleMoveKey(QKeyEvent* event, qreal aimedX);
    // A key that selects all, goes through the clipboard, deletes or types.
    bool handleTextKey(QKeyEvent* event);

    // Background tasks.
    void startCopy(qint64 from, qint64 to);
    // The dialogs set, else the real ones, made when first needed.
    SaveDialogs& dialogs();

    TraceText text_;
    std::unique_ptr<TraceMetrics> metrics_;
    mutable WrapIndex index_;
    qint64 anchor_ = 0;
    qint64 position_ = 0;
    qreal stickyX_ = -1;  // where up and down aim, while they are pressed in a row

    QuietScrollBar* bar_ = nullptr;
    qint64 top_ = 0;            // the first line in view; the bar shows it, within a pixel
    bool following_ = true;     // the view is at the end and stays there
    qint64 dirtyFrom_ = -1;     // first character changed since the last frame, or -1
    qint64 insertedFrom_ = -1;  // where the appends since the last frame began (accessibility)
    QTimer frameTimer_;
    QElapsedTimer sinceFrame_;  // since the last frame; invalid before the first

    QBasicTimer blinkTimer_;
    bool caretShown_ = false;
    QBasicTimer dragScrollTimer_;
    QPoint dragPoint_;
    bool selecting_ = false;
    bool mightDrag_ = false;    // pressed inside the selection: a drag may begin
    bool movedInside_ = false;  // the drag ended as a move within this pane
    qint64 dropCaret_ = -1;     // where a drop would go, while one hovers
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickPoint_;

    // The lines in view, worked out once per change of content, scroll or size.
    mutable std::vector<ShownLine> shown_;
    mutable bool shownValid_ = false;
    mutable std::vector<CachedLayout> layouts_;
    mutable std::size_t nextLayout_ = 0;

    SaveDialogs* dialogs_ = nullptr;
    std::unique_ptr<SaveDialogs> ownDialogs_;
    QPointer<TraceExport> save_;
    QPointer<TraceExport> copy_;
};

}  // namespace trace
