#include "trace/wrap_index.h"

#include <algorithm>

namespace trace {

namespace {

// An edit can change how the line before it breaks, and the line-break analysis looks a few
// characters around a position: old and new line starts are compared only past this margin.
constexpr qint64 kSyncMargin = 16;

}  // namespace

void WrapIndex::reset(const TraceText* text, const TraceMetrics* metrics, Fixed width) {
    text_ = text;
    metrics_ = metrics;
    width_ = width;
    checkpoints_.assign(1, Checkpoint{0, 0});
    lastStart_ = 0;
    lastLine_ = 0;
    extendedTo_ = -1;
    recent_.clear();
}

WrappedLine WrapIndex::lineEnd(qint64 lineStart) const {
    return LineWrapper(*text_, *metrics_, width_).wrap(lineStart);
}

// Wraps from the last line known to the end of the content.
void WrapIndex::extend() {
    const qint64 size = text_->size();
    if (size == extendedTo_) return;
    extendedTo_ = size;
    if (lastStart_ < size) wrapOn(lastStart_, lastLine_);
}

void WrapIndex::wrapOn(qint64 start, qint64 line, OldLines* old, qint64 syncFrom) {
    const qint64 size = text_->size();
    const LineWrapper wrapper(*text_, *metrics_, width_);
    LineWalker walker(wrapper, start);
    for (;;) {
        if (old && start >= syncFrom && rejoined(start, line, *old)) return;
        if (start >= size) break;
        const WrappedLine wrapped = walker.next();
        if (wrapped.end >= size && !wrapped.hardBreak) break;
        start = wrapped.end;
        ++line;
        if (line - checkpoints_.back().line >= kLinesPerCheckpoint) {
            checkpoints_.push_back(Checkpoint{start, line});
        }
    }
    lastStart_ = start;
    lastLine_ = line;
}

qint64 WrapIndex::lineCount() {
    extend();
    return lastLine_ + 1;
}

std::size_t WrapIndex::checkpointsUpTo(qint64 Checkpoint::*key, qint64 value) const {
    const auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), value,
                                     [key](qint64 v, const Checkpoint& c) { return v < c.*key; });
    return static_cast<std::size_t>(it - checkpoints_.begin());
}

// The nearest line start known at or before `line`: a checkpoint, the last line, or one of
// the lines asked for last (the view's, usually).
WrapIndex::Checkpoint WrapIndex::knownStartFor(qint64 line) const {
    Checkpoint known = line >= lastLine_
                           ? Checkpoint{lastStart_, lastLine_}
                           : checkpoints_[checkpointsUpTo(&Checkpoint::line, line) - 1];
    if (!recent_.empty() && recentFirst_ <= line) {
        const qint64 k =
            std::min<qint64>(line - recentFirst_, static_cast<qint64>(recent_.size()) - 1);
        if (recentFirst_ + k > known.line)
            known = Checkpoint{recent_[static_cast<std::size_t>(k)], recentFirst_ + k};
    }
    return known;
}

std::vector<qint64> WrapIndex::lineStarts(qint64 first, qint64 count) {
    extend();
    std::vector<qint64> starts;
    first = std::clamp<qint64>(first, 0, lastLine_);
    count = std::min(count, lastLine_ + 1 - first);
    if (count <= 0) return starts;
    starts.reserve(static_cast<std::size_t>(count));
    const Checkpoint from = knownStartFor(first);
    const LineWrapper wrapper(*text_, *metrics_, width_);
    LineWalker walker(wrapper, from.offset);
    qint64 start = from.offset;
    for (qint64 line = from.line; line < first + count; ++line) {
        if (line >= first) starts.push_back(start);
        if (line == lastLine_) break;
        start = line + 1 == lastLine_ ? lastStart_ : walker.next().end;
    }
    recentFirst_ = first;
    recent_ = starts;
    return starts;
}

qint64 WrapIndex::lineStart(qint64 line) {
    const std::vector<qint64> starts = lineStarts(line, 1);
    return starts.empty() ? 0 : starts.front();
}

qint64 WrapIndex::lineOf(qint64 pos) {
    extend();
    if (pos >= lastStart_) return lastLine_;
    if (recent_.size() > 1 && recent_.front() <= pos && pos < recent_.back()) {
        const auto it = std::upper_bound(recent_.begin(), recent_.end(), pos);
        return recentFirst_ + (it - recent_.begin()) - 1;
    }
    const LineWrapper wrapper(*text_, *metrics_, width_);
    const Checkpoint& from = checkpoints_[checkpointsUpTo(&Checkpoint::offset, pos) - 1];
    LineWalker walker(wrapper, from.offset);
    for (qint64 line = from.line;; ++line) {
        const qint64 next = line + 1 == lastLine_ ? lastStart_ : walker.next().end;
        if (next > pos) return line;
    }
}

void WrapIndex::replaced(qint64 from, qint64 removed, qint64 inserted) {
    OldLines old = linesPast(from + removed, inserted - removed);

    // Restart a checkpoint before the one holding the edit: the line before the edit's own
    // line may break differently now.
    std::size_t restart = checkpointsUpTo(&Checkpoint::offset, from) - 1;
    if (restart > 0) --restart;
    checkpoints_.resize(restart + 1);
    extendedTo_ = -1;
    recent_.clear();
    wrapOn(checkpoints_.back().offset, checkpoints_.back().line, &old,
           from + inserted + kSyncMargin);
}

// The old line starts past the edit, shifted to where they are now.
WrapIndex::OldLines WrapIndex::linesPast(qint64 pos, qint64 delta) const {
    const auto firstAfter = checkpoints_.begin() +
                            static_cast<std::ptrdiff_t>(checkpointsUpTo(&Checkpoint::offset, pos));
    OldLines old{
        {firstAfter, checkpoints_.end()}, {lastStart_ + delta, lastLine_}, lastStart_ > pos};
    for (Checkpoint& c : old.checkpoints) c.offset += delta;
    return old;
}

bool WrapIndex::rejoined(qint64 start, qint64 line, OldLines& old) {
    while (old.next < old.checkpoints.size() && old.checkpoints[old.next].offset < start) {
        ++old.next;
    }
    if (old.next < old.checkpoints.size() && old.checkpoints[old.next].offset == start) {
        // From here on every line is as it was, shifted.
        const qint64 shift = line - old.checkpoints[old.next].line;
        for (std::size_t k = old.next; k < old.checkpoints.size(); ++k) {
            const Checkpoint moved{old.checkpoints[k].offset, old.checkpoints[k].line + shift};
            if (moved.line > checkpoints_.back().line) checkpoints_.push_back(moved);
        }
        lastStart_ = old.last.offset;
        lastLine_ = old.last.line + shift;
        return true;
    }
    if (old.lastAfter && start == old.last.offset) {
        lastStart_ = start;
        lastLine_ = line;
        return true;
    }
    return false;
}

}  // namespace trace
