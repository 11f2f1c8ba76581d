#include "trace/shown_lines.h"

#include <algorithm>
#include <cmath>

namespace trace {

Fixed ShownLines::wrapWidth(int viewWidth) {
    return toFixed(std::max(viewWidth - 2 * kMargin, 0));
}

void ShownLines::setHeight(int height) {
    if (height == height_) return;
    height_ = height;
    invalidate();
}

void ShownLines::setTop(qint64 line) {
    if (line == top_) return;
    top_ = line;
    linesValid_ = false;
}

void ShownLines::invalidate() {
    linesValid_ = false;
    rangeValid_ = false;
}

// As in Qt's plain text edit, the first line of the text sits below the document margin; a
// top line inside a paragraph sits where the text of the line above it ends, which can leave
// that line's last pixel row in view.
const std::vector<LaidOutLine>& ShownLines::lines() const {
    if (linesValid_) return lines_;
    std::vector<LaidOutLine> lines;
    const qint64 wanted =
        static_cast<qint64>(height_ / std::max<qreal>(layout_.metrics().lineHeight(), 1)) + 2;
    const qint64 first = std::max<qint64>(top_ - 1, 0);
    const std::vector<qint64> starts = layout_.lineStarts(first, wanted + 1 + (top_ - first));
    const TraceText& text = layout_.text();
    qreal y = 0;
    for (std::size_t i = 0; i < starts.size() && y < height_; ++i) {
        const qint64 end = i + 1 < starts.size() ? starts[i + 1] : layout_.lineEnd(starts[i]).end;
        LaidOutLine line = layout_.describe(first + static_cast<qint64>(i), starts[i], end);
        if (line.line < top_) {
            // The line above the top one: drawn only if its text reaches into the view.
            const bool sameParagraph = !text.isLineBreak(end - 1);
            y = sameParagraph ? line.height - std::floor(line.textHeight) : 0;
            line.y = y - line.height;
            if (y > 0) lines.push_back(line);
            continue;
        }
        if (line.line == 0) y = kMargin;
        line.y = y;
        y += line.height;
        lines.push_back(line);
    }
    lines_ = std::move(lines);
    linesValid_ = true;
    return lines_;
}

// The page is counted as Qt's plain text edit counts it: from the bottom, with the document
// margin below the last line.
const ShownLines::ScrollRange& ShownLines::scrollRange() const {
    if (rangeValid_) return range_;
    const qreal visible = height_ - kMargin - 1;
    const qint64 count = layout_.lineCount();
    const qint64 probe = std::min(
        count,
        static_cast<qint64>(visible / std::max<qreal>(layout_.metrics().lineHeight(), 1) + 2));
    const std::vector<qint64> starts = layout_.lineStarts(count - probe, probe);
    qreal y = kMargin;
    int fit = 0;
    for (qint64 i = static_cast<qint64>(starts.size()) - 1; i >= 0; --i) {
        const auto k = static_cast<std::size_t>(i);
        const qint64 end = k + 1 < starts.size() ? starts[k + 1] : layout_.lineEnd(starts[k]).end;
        y += layout_.describe(count - probe + i, starts[k], end).height;
        if (y > visible) break;
        ++fit;
    }
    range_.page = std::max(fit, 1);
    range_.lastTop = std::max<qint64>(count - range_.page, 0);
    rangeValid_ = true;
    return range_;
}

QRect ShownLines::cursorRect(qint64 pos) const {
    const qint64 size = layout_.text().size();
    pos = std::clamp<qint64>(pos, 0, size);
    for (const LaidOutLine& line : lines()) {
        const bool last = line.end == size && !(line.end > line.textEnd);
        if (pos >= line.start && (pos < line.end || (last && pos == line.end) ||
                                  (pos == line.textEnd && line.textEnd < line.end))) {
            const qreal x = kMargin + layout_.xOf(line, pos);
            return QRect(static_cast<int>(x), static_cast<int>(line.y), 1,
                         static_cast<int>(line.height));
        }
    }
    return QRect();
}

qint64 ShownLines::positionAt(const QPoint& point) const {
    const std::vector<LaidOutLine>& shown = lines();
    if (shown.empty()) return 0;
    const qreal x = point.x() - kMargin;
    if (point.y() < shown.front().y) return layout_.positionAtX(shown.front(), x);
    for (const LaidOutLine& line : shown) {
        if (point.y() < line.y + line.height) return layout_.positionAtX(line, x);
    }
    return layout_.positionAtX(shown.back(), x);
}

std::optional<int> ShownLines::changedFromY(qint64 from) const {
    const qint64 size = layout_.text().size();
    for (const LaidOutLine& line : lines()) {
        if (line.end > from || line.end >= size) return static_cast<int>(line.y);
    }
    return std::nullopt;
}

}  // namespace trace
