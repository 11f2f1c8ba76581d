// The transcript shown: one line per event, wrapped at whole bytes, painted only where in
// view.
//
// Principles of operation: the view reads the Transcript it is given and makes text only for
// the rows in view. An event's bytes are drawn in cells of a fixed width in the fixed-pitch
// font (a hex byte in three characters, a decimal one in four), so the rows an event takes
// follow from its byte count and the width alone; the first row of every 64th event is kept,
// and rows in between are counted from there. Appends are taken at once; one after a quiet
// spell is shown at the next pass of the event loop, a stream's at most every 50 ms and with
// its next append, so a busy line costs a repaint every few of its hand-offs and no wake-up
// of its own; the view follows the end only while it is at the end. Selection is by whole lines
// (events), which is what a copy, a find and a save work with; copied and saved lines are the
// transcript's own text, with single blanks between bytes. A copy of many lines is made on a thread
// of its own (LineJob) and reaches the clipboard when done; a new copy or a clear supersedes it.
//
// UI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "trace/glyph_tiles.h"
#include "transcript/line_job.h"
#include "transcript/transcript.h"

namespace transcript {

class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TranscriptView(const Transcript& transcript, QWidget* parent = nullptr);

    // The transcript grew by events from `first` on, or was cleared (first == 0 and empty).
    void appended();
    void cleared();

    void setReceivedInHex(bool hex);
    // Bytes are copied from tiles of pixels Qt drew once (the default), or drawn as glyphs
    // each time (to compare the two).
    void setTiled(bool tiled);
    bool receivedInHex() const { return hex_; }

    // --- lines (events) ---
    // The line the keyboard is on, and the other end of the selection; -1 when empty.
    std::int64_t currentLine() const { return current_; }
    std::int64_t anchorLine() const { return anchor_; }
    void setCurrentLine(std::int64_t line, bool keepAnchor = false);
    // The current line's text as copied; empty when there is none.
    QString currentLineText() const;
    void selectAll();
    // The selected lines' text, one per line, with '\n' between.
    QString selectedText() const;
    // The first line from `from` on (backwards: from `from` down) whose text holds `needle`,
    // wrapping around; -1 when none does. On this thread: the window finds through a LineJob.
    std::int64_t find(const QString& needle, std::int64_t from, bool backwards) const;
    // How lines are written for a copy or a find: as shown (hex or decimal), without the date.
    LineFormat textFormat() const { return format(true); }
    // Selections of up to this many lines are copied at once, larger ones in the background.
    static constexpr std::int64_t kCopyAtOnce = 20000;
    bool copying() const { return !copy_.isNull(); }

    // What one row of a line shows, as painted: the lead, the bytes' cells, the tail, each at
    // its x (the line's parts, transcript_line.h, placed).
    struct Run {
        enum class Part { Lead, Bytes, Tail };
        Part part = Part::Lead;
        qreal x = 0;
        QString text;   // bytes: their cells as drawn, each token right-aligned in its column
        ByteRun bytes;  // bytes: the ones on this row
    };
    std::vector<Run> paintedRow(std::int64_t line, int row) const;

    // --- geometry (for tests and accessibility) ---
    std::uint64_t rowCount() const;
    std::int64_t lineAtRow(std::uint64_t row) const;
    std::uint64_t firstRowOf(std::int64_t line) const;
    int rowsOf(std::int64_t line) const;
    bool followingEnd() const { return following_; }

    // Shows what is pending now instead of at the next frame.
    void updateNow();

  public slots:
    // The selection to the clipboard: at once, or when its background copy is done.
    void copy();

  signals:
    void currentLineChanged(std::int64_t line);
    // A copy in the background, as the logs' copies report theirs.
    void backgroundTaskProgress(const QString& task, int percent);
    void backgroundTaskFinished(const QString& task);
    // The clipboard holds the selection (at once or from the background).
    void copyFinished();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    static constexpr std::size_t kGroup = 64;

    // Where a line's bytes go in its rows.
    struct Cells {
        int first = 0;   // cells on the first row, after the lead
        int perRow = 1;  // cells on each later row
        qreal width = 0;
        qreal start = 0;   // x of the first row's first cell
        qreal indent = 0;  // x of the first cell on later rows
        int tail = 0;      // cells the tail takes after the last byte
    };
    LineFormat format(bool withTime) const;
    // `shape`: the line's parts without their time (which is as wide on every line).
    Cells cellsOf(const LineParts& shape) const;
    qreal leadWidth(const LineParts& shape) const;
    qreal hangingWidth(const LineParts& shape) const;
    static int rowsOf(const LineParts& shape, const Cells& cells);
    std::vector<Run> runsOf(const LineParts& parts, const Cells& cells, int row, int rows) const;
    QString cellText(const ByteRun& run) const;

    void frame();
    void relayout();
    void extendIndex();
    void updateScrollRange();
    void scrollToRow(std::uint64_t row);
    void ensureVisible(std::int64_t line);
    std::uint64_t topRow() const;
    int rowHeight() const;
    int rowsPerPage() const;
    std::int64_t lineAt(const QPoint& viewportPoint) const;
    void paintLine(QPainter& painter, std::int64_t line, int firstRow, int y) const;
    QColor inkOf(const Event& e, bool selected) const;
    // The first byte and the count of bytes on row `row` of an event.
    static ByteRun bytesOfRow(const ByteRun& all, const Cells& cells, int row);
    // Draws the row's bytes (its top at `top`): copied from tiles where the painter allows,
    // else as one run of glyphs looked up once (no text shaping per frame).
    void drawCells(QPainter& painter, const Run& run, QColor paper, int top, qreal baseline) const;
    void drawCellsAsGlyphs(QPainter& painter, const Run& run, qreal baseline) const;
    // How wide a byte's cell is: its column and the blank after it.
    qreal cellWidth(bool hex) const;
    // Calls `glyph` with the x and the glyph of every character of the run's cells, left to
    // right, while it answers true; false when it stopped.
    bool forEachCellGlyph(const Run& run, const std::function<bool(qreal, quint32)>& glyph) const;

    const Transcript& transcript_;
    bool hex_ = false;
    qreal charWidth_ = 8;
    // A time as lines have it, measured with the rest of a lead: every time is as wide in the
    // fixed-pitch font, but a lead is measured whole (a mark another font draws changes the
    // blanks beside it).
    QString sampleTime_;
    int rowHeight_ = 16;
    int ascent_ = 12;  // of the font, in whole pixels as rows are painted
    // Leads with a label, as measured, by mark and label.
    using LeadKey = std::pair<const char16_t*, QString>;
    mutable QHash<LeadKey, qreal> leadWidths_;
    mutable std::pair<LeadKey, qreal> lastLead_{};
    mutable std::vector<std::pair<QStringView, qreal>> hangingWidths_;  // by mark
    QRawFont rawFont_;
    std::array<quint32, 16> digitGlyphs_{};  // "0123456789ABCDEF" in rawFont_
    bool glyphsUsable_ = false;
    QList<quint32> tileGlyphs_;  // the same, as the tiles take them
    mutable trace::GlyphTileCache tiles_;
    bool tiled_ = true;

    // The first row of every kGroup-th event, for the events laid out so far.
    std::vector<std::uint64_t> groupRows_;
    std::size_t laidOut_ = 0;  // events counted into totalRows_
    std::uint64_t totalRows_ = 0;
    std::uint64_t top_ = 0;  // the first row in view
    bool following_ = true;

    std::int64_t current_ = -1;
    std::int64_t anchor_ = -1;
    bool dragging_ = false;

    QPointer<LineJob> copy_;
    QTimer frameTimer_;
    QElapsedTimer sinceFrame_;
};

}  // namespace transcript
