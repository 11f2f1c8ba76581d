// How a trace pane's text is laid out at a width and a font: which line starts where (the
// wrap index), how tall a line is, and where a position lies across a line (through Qt's text
// layout of that line, kept for a few dozen lines). The view, the caret and the painting ask
// here; none of it needs a widget.
//
// Lines are a function of the text: the owner calls replaced() after an edit and reset()
// after clear() or a change of width or font; appends need nothing (every line start before
// them stays, and the index extends itself). UI thread only.
#pragma once

#include <QFont>
#include <memory>
#include <vector>

#include "trace/trace_metrics.h"
#include "trace/trace_text.h"
#include "trace/wrap_index.h"

class QTextLayout;

namespace trace {

// A line as laid out: where it starts and ends and how tall it is; y is where a view draws it.
struct LaidOutLine {
    qint64 line = 0;
    qint64 start = 0;
    qint64 end = 0;      // where the next line starts
    qint64 textEnd = 0;  // end without the line break
    qreal y = 0;
    qreal height = 0;      // how far it moves the next line down
    qreal textHeight = 0;  // the height of its text
    // Only traces: drawn glyph by glyph from the token tables, without a text layout.
    bool tokensOnly = false;
};

class TraceLayout {
  public:
    // `text` must outlive the layout.
    explicit TraceLayout(const TraceText& text);
    ~TraceLayout();
    TraceLayout(const TraceLayout&) = delete;
    TraceLayout& operator=(const TraceLayout&) = delete;

    // Lays the text out afresh, lines `width` wide in `font` (measured again only for a font
    // other than the last).
    void reset(const QFont& font, Fixed width);
    bool isSet() const { return index_.isSet(); }
    Fixed width() const { return index_.width(); }
    // Characters [from, from + removed) were replaced by `inserted` characters.
    void replaced(qint64 from, qint64 removed, qint64 inserted);

    const TraceText& text() const { return text_; }
    // Valid once reset.
    const TraceMetrics& metrics() const { return *metrics_; }

    qint64 lineCount() const { return index_.lineCount(); }
    qint64 lineStart(qint64 line) const { return index_.lineStart(line); }
    // Starts of lines [first, first + count), as far as there are lines.
    std::vector<qint64> lineStarts(qint64 first, qint64 count) const {
        return index_.lineStarts(first, count);
    }
    // The line holding pos, clamped to the text (a position where a line wraps belongs to the
    // later line).
    qint64 lineOf(qint64 pos) const;
    WrappedLine lineEnd(qint64 lineStart) const { return index_.lineEnd(lineStart); }

    // Line `line`, laid out; and the line [start, end) that is line `line`.
    LaidOutLine line(qint64 line) const;
    LaidOutLine describe(qint64 line, qint64 start, qint64 end) const;
    // Where a caret at pos (clamped to the line's text) stands, from the line's left edge.
    qreal xOf(const LaidOutLine& line, qint64 pos) const;
    // The caret position in the line nearest to x; never past the blank a line wraps after.
    qint64 positionAtX(const LaidOutLine& line, qreal x) const;
    // Text [start, end) laid out as one line, as Qt's document lays out its lines; valid
    // until the next layout asked for, a replaced() or a reset().
    QTextLayout& textLayout(qint64 start, qint64 end) const;

  private:
    struct CachedLayout {
        qint64 start = -1;
        qint64 end = -1;
        std::unique_ptr<QTextLayout> layout;
    };
    bool tokensOnly(qint64 from, qint64 to) const;

    const TraceText& text_;
    std::unique_ptr<TraceMetrics> metrics_;
    mutable WrapIndex index_;
    mutable std::vector<CachedLayout> layouts_;
    mutable std::size_t nextLayout_ = 0;
};

}  // namespace trace
