// The lines a trace pane shows: which they are and where each is drawn, for the first line in
// view and the view's height, placed as Qt's plain text edit places them (a document margin
// around the text); the page and the scroll range that go with them; and the hit tests
// between positions and points of the view.
//
// What it works out is kept until what it depends on changes: the lines in view until the
// content, the first line or the height changes; the page and the scroll range until the
// content or the height does. The owner says when the content changed (invalidate()).
// UI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

#include "trace/trace_layout.h"

namespace trace {

class ShownLines {
  public:
    // The document margin of Qt's plain text edit: text starts this far from the view's
    // edges, and the first line this far from its top.
    static constexpr int kMargin = 4;

    // `layout` must outlive this.
    explicit ShownLines(const TraceLayout& layout) : layout_(layout) {}

    // The width lines are wrapped at in a view `viewWidth` pixels wide.
    static Fixed wrapWidth(int viewWidth);

    int height() const { return height_; }
    void setHeight(int height);
    // The first line in view.
    qint64 top() const { return top_; }
    void setTop(qint64 line);
    // The content changed, or was laid out afresh.
    void invalidate();

    // The lines in view, top to bottom. The line above the first one is among them when its
    // last pixel rows reach into the view (its y is then negative).
    const std::vector<LaidOutLine>& lines() const;

    // How many whole lines fit in the view when it shows the last line, and the first line in
    // view then: the scroll range is [0, lastTop].
    struct ScrollRange {
        int page = 1;
        qint64 lastTop = 0;
    };
    const ScrollRange& scrollRange() const;
    int linesPerPage() const { return scrollRange().page; }

    // Where a caret at pos is drawn; empty when its line is not in view.
    QRect cursorRect(qint64 pos) const;
    // The caret position nearest to a point of the view.
    qint64 positionAt(const QPoint& point) const;
    // The top of the first line in view that what changed from `from` on reaches (a line
    // ending past it, or the last line); none when no such line is in view.
    std::optional<int> changedFromY(qint64 from) const;

  private:
    const TraceLayout& layout_;
    int height_ = 0;
    qint64 top_ = 0;
    mutable std::vector<LaidOutLine> lines_;
    mutable bool linesValid_ = false;
    mutable ScrollRange range_;
    mutable bool rangeValid_ = false;
};

}  // namespace trace
