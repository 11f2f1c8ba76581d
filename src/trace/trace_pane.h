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
// The parts, as Qt's plain text edit is split: TraceText holds the content, TraceLayout lays
// it out in lines, ShownLines places the lines in view and answers hit tests, TraceCursor is
// the caret and the selection and how they move, paintLines() draws lines. The pane routes
// events to them, batches appends into frames, paints, and offers the clipboard, the menu and
// saving.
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

#include "trace/glyph_tiles.h"
#include "trace/shown_lines.h"
#include "trace/trace_cursor.h"
#include "trace/trace_layout.h"
#include "trace/trace_text.h"

class QMenu;

namespace platform {
class ThreadStarter;
}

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
    // Received bytes, each as its decimal trace; `kept` is told where the pane keeps them
    // (TraceText::appendDecimal), for an owner that shares them instead of copying.
    void appendDecimal(const std::uint8_t* data, std::size_t n,
                       const TraceText::KeptBytes& kept = {});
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
    qint64 cursorPosition() const { return cursor_.position(); }
    qint64 anchorPosition() const { return cursor_.anchor(); }
    bool hasSelection() const { return cursor_.hasSelection(); }
    qint64 selectionStart() const { return cursor_.selectionStart(); }
    qint64 selectionEnd() const { return cursor_.selectionEnd(); }
    QString selectedText() const { return text_.text(selectionStart(), selectionEnd()); }
    // Clamped to the text; the view stays where it is.
    void setSelection(qint64 anchor, qint64 position);
    void setCursorPosition(qint64 position) { setSelection(position, position); }
    // Scrolls so that the caret's line is in view.
    void ensureCursorVisible();

    // --- lines as shown ---
    qint64 lineCount() const { return layout_.lineCount(); }
    qint64 lineStart(qint64 line) const { return layout_.lineStart(line); }
    // Starts of lines [first, first + count), as far as there are lines.
    std::vector<qint64> lineStarts(qint64 first, qint64 count) const {
        return layout_.lineStarts(first, count);
    }
    // The line holding pos (a position where a line wraps belongs to the later line).
    qint64 lineOf(qint64 pos) const { return layout_.lineOf(pos); }
    // The line's text without its line break.
    QString lineText(qint64 line) const;
    qint64 firstVisibleLine() const { return view_.top(); }
    // Where a caret at pos is drawn, in viewport coordinates; empty when its line is not in
    // view.
    QRect cursorRect(qint64 pos) const { return view_.cursorRect(pos); }
    QRect cursorRect() const { return cursorRect(cursor_.position()); }
    // The caret position nearest to a viewport point.
    qint64 positionAt(const QPoint& point) const { return view_.positionAt(point); }

    // Shows what is pending now instead of at the next frame.
    void updateNow();
    // Traces are copied from tiles of pixels Qt drew once (the default), or drawn as glyphs
    // each time (to compare the two).
    void setTiled(bool tiled);

    // Where "Save…" asks for a file and reports a failure; the real dialogs unless set.
    void setSaveDialogs(SaveDialogs* dialogs) { dialogs_ = dialogs; }
    // Where a save's thread comes from (a starter of the save's own unless set), and the system
    // path of the open port, which a save refuses as its file (empty: no port is open).
    void setThreadStarter(platform::ThreadStarter* threads) { threads_ = threads; }
    void setOpenPort(const QString& systemPath) { openPort_ = systemPath; }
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

    // Selections up to this size are copied at once (and offered to the X11 selection, an
    // input method, a drag); larger ones are built in the background.
    static constexpr qint64 kCopyAtOnce = 4 << 20;

    // Content changes.
    void appended(qint64 from);
    // Replaces [from, to) by `with`, its line breaks made '\n'; returns how many characters
    // went in.
    qint64 replace(qint64 from, qint64 to, const QString& with);
    // Tells an accessibility client that [from, to) is about to go.
    void tellRemoved(qint64 from, qint64 to);
    // Shows what changed since the last frame. exact: sets the scroll bar even where it
    // would look the same.
    void frame(bool exact = false);
    void scheduleFrame();
    void relayout();
    void updateScrollRange(bool exact);
    void scrollToLine(qint64 line);

    // Caret, selection and editing.
    void caretMoved(const TraceCursor& before);
    void restartBlink();
    void insertText(const QString& text);
    void deleteSelectionOr(qint64 from, qint64 to);
    void setPrimarySelection();
    void startDrag();
    // A key that moves the caret or extends the selection; else one that selects all, goes
    // through the clipboard, deletes or types.
    bool handleEditKey(QKeyEvent* event);
    bool handleMoveKey(QKeyEvent* event);
    bool handleTextKey(QKeyEvent* event);

    // Background tasks.
    void startCopy(qint64 from, qint64 to);
    // The dialogs set, else the real ones, made when first needed.
    SaveDialogs& dialogs();

    TraceText text_;
    TraceLayout layout_{text_};
    GlyphTileCache tiles_;
    bool tiled_ = true;
    ShownLines view_{layout_};
    TraceCursor cursor_{layout_};

    QuietScrollBar* bar_ = nullptr;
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

    SaveDialogs* dialogs_ = nullptr;
    std::unique_ptr<SaveDialogs> ownDialogs_;
    platform::ThreadStarter* threads_ = nullptr;
    QString openPort_;
    QPointer<TraceExport> save_;
    QPointer<TraceExport> copy_;
};

}  // namespace trace
