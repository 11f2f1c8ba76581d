// Where a trace pane's lines break: the same greedy wrapping as Qt's text layout with
// "wrap at word boundary or anywhere", computed from token widths instead of laid-out text.
//
// Rules it follows, as the layout does: a line breaks before a word (a run without blanks
// and without a break opportunity inside) that, added to the line with the blanks before it,
// would pass the line's width, unless the line has nothing else; blanks at a line's end take
// no width; a word wider than a line alone is broken between characters; '\n' ends a line
// and tabs advance to the next multiple of 80 pixels. Break opportunities inside runs of
// text (between Chinese characters, after a hyphen) come from Qt's own line-break analysis.
// UI thread only (it measures text with the pane's font).
#pragma once

#include <memory>

#include "trace/trace_metrics.h"
#include "trace/trace_text.h"

namespace trace {

struct WrappedLine {
    qint64 end = 0;          // where the next line starts
    bool hardBreak = false;  // the line ends with a '\n' (end is just past it)
};

class SegmentCursor;

class LineWrapper {
  public:
    LineWrapper(const TraceText& text, const TraceMetrics& metrics, Fixed lineWidth)
        : text_(text), metrics_(metrics), width_(lineWidth) {}

    // The line that starts at `start` (0 <= start < size()).
    WrappedLine wrap(qint64 start) const;

  private:
    friend class LineWalker;
    WrappedLine wrapAt(SegmentCursor& cursor) const;

    const TraceText& text_;
    const TraceMetrics& metrics_;
    Fixed width_;
};

// Wraps one line after another from a line start. It keeps its place in the content from
// one line to the next, which makes it cheaper per line than wrap().
class LineWalker {
  public:
    LineWalker(const LineWrapper& wrapper, qint64 start);
    ~LineWalker();
    LineWalker(const LineWalker&) = delete;
    LineWalker& operator=(const LineWalker&) = delete;

    WrappedLine next();

  private:
    const LineWrapper& wrapper_;
    std::unique_ptr<SegmentCursor> cursor_;
};

}  // namespace trace
