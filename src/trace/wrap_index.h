// Which line of a trace pane starts where, for content of any size.
//
// Every line start follows from the one before it (LineWrapper), so the index keeps only
// every 64th line start (a checkpoint) and works out the lines in between when asked: a few
// dozen lines of arithmetic. Appends extend it from the last line; an edit re-wraps from a
// little before the edit until the new line starts meet the old ones again, and shifts the
// rest. UI thread only.
#pragma once

#include <optional>
#include <vector>

#include "trace/line_wrapper.h"

namespace trace {

class WrapIndex {
  public:
    static constexpr qint64 kLinesPerCheckpoint = 64;

    // Wraps `text` (which must outlive the index or the next reset) from scratch.
    void reset(const TraceText* text, const TraceMetrics* metrics, Fixed width);
    bool isSet() const { return text_ != nullptr; }
    Fixed width() const { return width_; }

    // Characters [from, from + removed) were replaced by `inserted` characters.
    void replaced(qint64 from, qint64 removed, qint64 inserted);

    qint64 lineCount();
    qint64 lineStart(qint64 line);
    // The line holding pos; a position where a line wraps belongs to the later line.
    qint64 lineOf(qint64 pos);
    // Starts of lines [first, first + count) and where the last of them ends.
    std::vector<qint64> lineStarts(qint64 first, qint64 count);
    WrappedLine lineEnd(qint64 lineStart) const;

  private:
    struct Checkpoint {
        qint64 offset;
        qint64 line;
    };
    void extend();
    // How many checkpoints have their `key` (line or offset) at or before value; at least one.
    std::size_t checkpointsUpTo(qint64 Checkpoint::*key, qint64 value) const;
    Checkpoint knownStartFor(qint64 line) const;

    // The lines past an edit as they were, shifted to where they are now: the checkpoints and
    // the last line known.
    struct OldLines {
        std::vector<Checkpoint> checkpoints;
        Checkpoint last;
        bool lastAfter;        // the last line starts past the edit
        std::size_t next = 0;  // the first checkpoint the re-wrap has not passed yet
    };
    OldLines linesPast(qint64 pos, qint64 delta) const;
    // Whether the re-wrap after an edit, at line `line` starting at `start`, meets the old
    // line starts again; if so the index takes the rest of them, and the re-wrap is done.
    bool rejoined(qint64 start, qint64 line, OldLines& old);
    // Wraps on from line `line`, which starts at `start`, to the end of the content: keeps a
    // checkpoint every kLinesPerCheckpoint lines and the last line. After an edit (old set),
    // stops where the lines from `syncFrom` on meet the old ones again.
    void wrapOn(qint64 start, qint64 line, OldLines* old = nullptr, qint64 syncFrom = 0);

    const TraceText* text_ = nullptr;
    const TraceMetrics* metrics_ = nullptr;
    Fixed width_ = 0;
    std::vector<Checkpoint> checkpoints_;
    qint64 lastStart_ = 0;    // where the last line known starts
    qint64 lastLine_ = 0;     // and its number
    qint64 extendedTo_ = -1;  // the content size the lines were last extended to
    // The line starts asked for last: line starts never move on an append, so they stay
    // good until an edit or a reset.
    qint64 recentFirst_ = 0;
    std::vector<qint64> recent_;
};

}  // namespace trace
