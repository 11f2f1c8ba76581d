/*
 * Answers where lines start, how tall they are and where a position lies across one, from the wrap
 * index, the font's metrics and a small set of kept Qt layouts. reset() has to come first, as
 * there are no metrics until then. describe() takes a pure trace line's heights from the metrics
 * and lays out other lines through textLayout(), which xOf() and positionAtX() also use.
 */
#include "trace/trace_layout.h"

#include <QTextLayout>
#include <algorithm>

namespace trace {

namespace {

// Laid-out lines kept for painting, caret and hit tests (lines of text, and lines with a
// selection or the caret).
constexpr std::size_t kCachedLayouts = 96;

}  // namespace

TraceLayout::TraceLayout(const TraceText& text) : text_(text), layouts_(kCachedLayouts) {}

TraceLayout::~TraceLayout() = default;

void TraceLayout::reset(const QFont& font, Fixed width) {
    // Replaced before index_.reset(), which is handed the pointer to the metrics in use.
    if (!metrics_ || metrics_->font() != font) metrics_ = std::make_unique<TraceMetrics>(font);
    index_.reset(&text_, metrics_.get(), width);
    for (CachedLayout& c : layouts_) c = CachedLayout{};
}

void TraceLayout::replaced(qint64 from, qint64 removed, qint64 inserted) {
    index_.replaced(from, removed, inserted);
    // Entries are keyed by offsets alone, so after an edit the same start and end could name
    // different text.
    for (CachedLayout& c : layouts_) c = CachedLayout{};
}

qint64 TraceLayout::lineOf(qint64 pos) const {
    return index_.lineOf(std::clamp<qint64>(pos, 0, text_.size()));
}

bool TraceLayout::tokensOnly(qint64 from, qint64 to) const {
    // An empty line counts as no traces, so its height comes from a text layout.
    if (from >= to) return false;
    for (int i = text_.pieceAt(from); i < text_.pieceCount() && text_.piece(i).start < to; ++i) {
        if (text_.kindOf(text_.piece(i)) == PieceKind::Text) return false;
    }
    return true;
}

LaidOutLine TraceLayout::line(qint64 line) const {
    const qint64 start = index_.lineStart(line);
    return describe(line, start, index_.lineEnd(start).end);
}

LaidOutLine TraceLayout::describe(qint64 line, qint64 start, qint64 end) const {
    LaidOutLine laid;
    laid.line = line;
    laid.start = start;
    laid.end = end;
    laid.textEnd = end > start && text_.isLineBreak(end - 1) ? end - 1 : end;
    laid.tokensOnly = metrics_->tokensDrawnDirectly() && tokensOnly(start, laid.textEnd);
    if (laid.tokensOnly) {
        laid.height = metrics_->lineHeight();
        laid.textHeight = metrics_->textHeight();
    } else {
        const QTextLine text = textLayout(start, laid.textEnd).lineAt(0);
        laid.height = stackedHeight(text);
        laid.textHeight = text.naturalTextRect().height();
    }
    return laid;
}

QTextLayout& TraceLayout::textLayout(qint64 start, qint64 end) const {
    for (CachedLayout& c : layouts_) {
        if (c.layout && c.start == start && c.end == end) return *c.layout;
    }
    // Slots are reused in turn, however recently one was read, which is why a returned layout may
    // not outlive the next request.
    CachedLayout& slot = layouts_[nextLayout_];
    nextLayout_ = (nextLayout_ + 1) % layouts_.size();
    slot.start = start;
    slot.end = end;
    slot.layout = std::make_unique<QTextLayout>(text_.text(start, end), metrics_->font());
    slot.layout->setCacheEnabled(true);
    layOutOneLine(*slot.layout, 1e9);
    return *slot.layout;
}

qreal TraceLayout::xOf(const LaidOutLine& line, qint64 pos) const {
    pos = std::clamp(pos, line.start, line.textEnd);
    return textLayout(line.start, line.textEnd)
        .lineAt(0)
        .cursorToX(static_cast<int>(pos - line.start));
}

qint64 TraceLayout::positionAtX(const LaidOutLine& line, qreal x) const {
    const int at = textLayout(line.start, line.textEnd)
                       .lineAt(0)
                       .xToCursor(x, QTextLine::CursorBetweenCharacters);
    // For a wrapped line [10, 20) with more text after it, an x far to the right gives 20, which
    // steps back to 19. With a line break at 19 the layout holds nine characters, so 19 is already
    // the furthest.
    qint64 pos = line.start + at;
    // The blanks a line wraps after belong to it, but the caret never goes past the last of
    // them: that position is the next line's start.
    if (pos == line.end && !text_.isEmpty() && line.end < text_.size()) --pos;
    return std::clamp(pos, line.start, line.textEnd);
}

}  // namespace trace
