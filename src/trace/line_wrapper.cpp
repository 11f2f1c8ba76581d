#include "trace/line_wrapper.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "trace/text_boundaries.h"

namespace trace {

namespace {

// How far around a position Qt's line-break analysis looks, as far as it matters here.
constexpr qint64 kContext = 16;
// Text is analysed this many characters at a time: more than a line takes.
constexpr qint64 kTextWindow = 192;

bool isBreakableSpace(QChar c) {
    return c != u'\t' && c != u'\n' && c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

// The text of [from, to) with the context the line-break analysis needs around it, within
// the paragraph (Qt analyses each paragraph on its own); and where that text starts.
std::pair<qint64, QString> paragraphAround(const TraceText& text, qint64 from, qint64 to) {
    const qint64 start = paragraphStart(text, from, std::max<qint64>(0, from - kContext));
    const qint64 end = paragraphEnd(text, to, std::min(text.size(), to + kContext));
    return {start, text.text(start, end)};
}

// Whether Qt's line-break analysis puts a break opportunity right before pos, judging from
// the characters around it.
bool breakOpportunityAt(const TraceText& text, qint64 pos) {
    if (pos <= 0 || pos >= text.size()) return true;
    const auto [from, around] = paragraphAround(text, pos, pos);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, around);
    breaks.setPosition(static_cast<qsizetype>(pos - from));
    return breaks.isAtBoundary();
}

// Whether Qt's layout would shape both characters in one item (same script; digits and
// punctuation go with either side).
bool sameScriptRun(QChar a, QChar b) {
    const auto neutral = [](QChar::Script s) {
        return s == QChar::Script_Common || s == QChar::Script_Inherited;
    };
    return a.script() == b.script() || neutral(a.script()) || neutral(b.script());
}

enum class SegmentKind { Space, Word, Tab, Newline, End };

struct Segment {
    SegmentKind kind = SegmentKind::End;
    qint64 pos = 0;
    qint64 len = 0;
    Fixed width = 0;
    Fixed nrb = 0;            // words: the last glyph's reach past its advance
    bool breakBefore = true;  // words: a break opportunity lies right before
};

// What a line holds so far, as Qt's layout keeps it: what is committed, and the blanks after
// it that count only if something follows them.
struct LineFill {
    Fixed committed = 0;
    qint64 committedLen = 0;
    Fixed spaces = 0;
    qint64 spacesLen = 0;

    void addBlanks(Fixed width, qint64 len) {
        spaces += width;
        spacesLen += len;
    }
    // Commits the blanks and the `len` characters after them, which bring the line to `wide`.
    void commit(Fixed wide, qint64 len) {
        committed = wide;
        committedLen += spacesLen + len;
        spaces = 0;
        spacesLen = 0;
    }
    // A tab at `pos` commits the blanks before it and advances to the next tab stop. Where the
    // line ends when that passes `lineWidth`: before the tab if the blanks already do, after it
    // if its advance does.
    std::optional<qint64> takeTab(qint64 pos, Fixed lineWidth, Fixed tabStop) {
        if (committedLen > 0 && committed + spaces > lineWidth) return pos;
        commit(committed + spaces, 0);
        const Fixed advance = (committed / tabStop + 1) * tabStop - committed;
        if (committedLen > 0 && committed + advance > lineWidth) return pos + 1;
        committed += advance;
        committedLen += 1;
        return std::nullopt;
    }
};

}  // namespace

// The content from a position on, as blanks, words, tabs and line breaks.
class SegmentCursor {
  public:
    SegmentCursor(const TraceText& text, const TraceMetrics& metrics, qint64 pos)
        : text_(text), metrics_(metrics) {
        seek(pos);
    }

    void seek(qint64 pos) {
        pos_ = pos;
        enter(text_.locate(pos));
    }
    // Back to the start of unit `unit` of the current byte piece, at `pos`.
    void backToUnit(std::uint32_t unit, qint64 pos) {
        unit_ = unit;
        inToken_ = 0;
        pos_ = pos;
    }

    qint64 pos() const { return pos_; }

    // A run of decimal traces starting at a token boundary, for the caller to walk itself.
    bool atDecimalToken() const {
        return piece_ >= 0 && kind_ == PieceKind::Decimal && inToken_ == 0 && pos_ < text_.size();
    }
    const TraceBlock& block() const { return text_.blockOf(text_.piece(piece_)); }
    std::uint32_t unit() const { return unit_; }
    std::uint32_t unitEnd() const {
        const Piece& p = text_.piece(piece_);
        return p.begin + p.count;
    }
    bool atPieceStart() const { return pos_ == text_.piece(piece_).start; }
    // Moves past units the caller walked.
    void skipUnits(std::uint32_t units, qint64 chars) {
        unit_ += units;
        pos_ += chars;
        if (unit_ == unitEnd()) nextPiece();
    }

    Segment next() {
        if (piece_ < 0 || pos_ >= text_.size()) return Segment{SegmentKind::End, pos_};
        Segment s = kind_ == PieceKind::Text ? nextText() : nextToken();
        pos_ += s.len;
        if (kind_ == PieceKind::Text) {
            if (pos_ >= text_.pieceEnd(piece_)) nextPiece();
        } else {
            inToken_ += static_cast<int>(s.len);
            if (inToken_ == block().token(unit_).length) {
                inToken_ = 0;
                if (++unit_ == unitEnd()) nextPiece();
            }
        }
        return s;
    }

  private:
    // The next piece is entered at its start.
    void nextPiece() {
        const int next = piece_ + 1;
        enter(next < text_.pieceCount() ? TraceText::Location{next, text_.piece(next).begin, 0}
                                        : TraceText::Location{next});
    }

    void enter(const TraceText::Location& at) {
        window_.clear();
        windowAt_ = 0;
        piece_ = at.piece;
        unit_ = at.unit;
        inToken_ = at.offset;
        if (piece_ >= 0 && piece_ < text_.pieceCount()) kind_ = text_.kindOf(text_.piece(piece_));
    }

    Segment nextToken() {
        const TraceToken& token = block().token(unit_);
        const TokenMetric& m = metrics_.token(kind_, block().bytes()[unit_]);
        const int wordEnd = token.lead + token.word;
        Segment s;
        s.pos = pos_;
        const auto span = [&](int to, SegmentKind kind) {
            s.kind = kind;
            s.len = to - inToken_;
            s.width = m.x[static_cast<std::size_t>(to)] - m.x[static_cast<std::size_t>(inToken_)];
        };
        if (inToken_ < token.lead) {
            span(token.lead, SegmentKind::Space);
        } else if (inToken_ < wordEnd) {
            span(wordEnd, SegmentKind::Word);
            s.nrb = m.nrb;
            s.breakBefore = inToken_ > token.lead ? false
                            : token.lead > 0      ? true
                            : inToken_ == 0 && atPieceStart() && pos_ > 0 &&
                                    !isBreakableSpace(text_.charAt(pos_ - 1))
                                ? breakOpportunityAt(text_, pos_)
                                : true;
        } else {
            span(token.length, SegmentKind::Space);
        }
        return s;
    }

    Segment nextText() {
        if (windowAt_ == window_.size()) loadWindow();
        return window_[windowAt_++];
    }

    // The next stretch of a text piece, cut into segments with Qt's break analysis.
    void loadWindow() {
        window_.clear();
        windowAt_ = 0;
        const qint64 end = std::min(text_.pieceEnd(piece_), pos_ + kTextWindow);
        // Named, not bound: clang before 16 cannot capture a structured binding in a lambda.
        const std::pair<qint64, QString> paragraph = paragraphAround(text_, pos_, end);
        const qint64 from = paragraph.first;
        const QString& around = paragraph.second;
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, around);
        const auto breakAt = [&](qint64 at) {
            breaks.setPosition(static_cast<qsizetype>(at - from));
            return breaks.isAtBoundary();
        };
        const auto ch = [&](qint64 at) { return around[static_cast<qsizetype>(at - from)]; };
        for (qint64 at = pos_; at < end;) {
            Segment s;
            s.pos = at;
            const QChar c = ch(at);
            if (c == u'\n' || c == u'\t') {
                s.kind = c == u'\n' ? SegmentKind::Newline : SegmentKind::Tab;
                s.len = 1;
            } else if (isBreakableSpace(c)) {
                qint64 stop = at + 1;
                while (stop < end && isBreakableSpace(ch(stop))) ++stop;
                s.kind = SegmentKind::Space;
                s.len = stop - at;
                s.width = metrics_.textWidth(QStringView(around).sliced(at - from, s.len));
            } else {
                qint64 stop = at + 1;
                while (stop < end) {
                    const QChar d = ch(stop);
                    if (d == u'\n' || d == u'\t' || isBreakableSpace(d) ||
                        (!d.isLowSurrogate() && breakAt(stop))) {
                        break;
                    }
                    ++stop;
                }
                const QStringView run = QStringView(around).sliced(at - from, stop - at);
                s.kind = SegmentKind::Word;
                s.len = stop - at;
                s.width = metrics_.textWidth(run);
                s.nrb = metrics_.negativeRightBearing(run);
                s.breakBefore = at == 0 || text_.isLineBreak(at - 1) ||
                                isBreakableSpace(text_.charAt(at - 1)) || breakAt(at);
            }
            window_.push_back(s);
            at += s.len;
        }
    }

    const TraceText& text_;
    const TraceMetrics& metrics_;
    qint64 pos_;
    int piece_ = -1;
    PieceKind kind_ = PieceKind::Text;
    std::uint32_t unit_ = 0;
    int inToken_ = 0;
    std::vector<Segment> window_;
    std::size_t windowAt_ = 0;
};

namespace {

// Adds `word`, which starts at `pos`, to the line a character (grapheme cluster) at a time, at
// the x Qt's layout gives each boundary. Where the line ends when the whole word does not fit.
std::optional<qint64> fillWithCharacters(const QString& word, qint64 pos,
                                         const TraceMetrics& metrics, Fixed lineWidth,
                                         LineFill& fill) {
    QTextLayout layout(word, metrics.font());
    const QTextLine line = layOutOneLine(layout, 1e9);
    for (int at = 0; at < word.size();) {
        const int next = layout.nextCursorPosition(at, QTextLayout::SkipCharacters);
        const Fixed wide = fill.committed + fill.spaces + toFixed(line.cursorToX(next)) -
                           toFixed(line.cursorToX(at));
        const Fixed bearing = wide + metrics.minRightBearing() > lineWidth
                                  ? metrics.negativeRightBearing(QStringView(word).first(next))
                                  : 0;
        if (fill.committedLen > 0 && wide + bearing > lineWidth) return pos + at;
        fill.commit(wide, next - at);
        at = next;
    }
    return std::nullopt;
}

// The line holds one word wider than itself: Qt lays it out again breaking anywhere, that is
// between any two characters (grapheme clusters) of a word; blanks and tabs as before.
WrappedLine wrapAnywhere(const TraceText& text, const TraceMetrics& metrics, Fixed lineWidth,
                         qint64 start) {
    SegmentCursor cursor(text, metrics, start);
    LineFill fill;
    for (;;) {
        const Segment s = cursor.next();
        std::optional<qint64> end;
        switch (s.kind) {
            case SegmentKind::Space:
                fill.addBlanks(s.width, s.len);
                break;
            case SegmentKind::Word:
                if (fill.spaces > lineWidth) return {s.pos, false};
                end = fillWithCharacters(text.text(s.pos, s.pos + s.len), s.pos, metrics, lineWidth,
                                         fill);
                break;
            case SegmentKind::Tab:
                end = fill.takeTab(s.pos, lineWidth, metrics.tabStop());
                break;
            case SegmentKind::Newline:
                return {s.pos + 1, true};
            case SegmentKind::End:
                return {text.size(), false};
        }
        if (end) return {*end, false};
    }
}

// The line that starts where a cursor is, wrapped at word boundaries as Qt's layout wraps it,
// read a segment at a time. Besides the line's fill it keeps the word being read, how many
// words the line took (the first one even when it does not fit), and the bearing of the last
// one's last glyph.
class WordWrapLine {
  public:
    WordWrapLine(const TraceText& text, const TraceMetrics& metrics, Fixed lineWidth,
                 SegmentCursor& cursor)
        : text_(text),
          metrics_(metrics),
          width_(lineWidth),
          minBearing_(metrics.minRightBearing()),
          cursor_(cursor),
          start_(cursor.pos()) {}

    // Wraps the line and leaves the cursor where the next one starts.
    WrappedLine wrap() {
        const bool fastWidth = width_ >= metrics_.widestToken();
        for (;;) {
            // Runs of decimal traces, the bulk of a receive log, are walked token by token here.
            if (fastWidth && atDecimalRun()) {
                if (const auto line = walkDecimals()) return *line;
                continue;
            }
            if (const auto line = take(cursor_.next())) return *line;
        }
    }

  private:
    // A word that brings the line to `wide`, its last glyph reaching `nrb` past its advance,
    // fits; the bearing counts only where Qt's layout computes it (the line this close to
    // full). The line's first word always fits: it is broken inside later if it must.
    bool fits(Fixed wide, Fixed nrb) const {
        const Fixed bearing = wide + minBearing_ > width_ ? nrb : 0;
        return fill_.committedLen == 0 || wide + bearing <= width_;
    }

    void takeWord(Fixed wide, qint64 len, Fixed nrb, qint64 end) {
        ++words_;
        lastNrb_ = nrb;
        lastEnd_ = end;
        fill_.commit(wide, len);
    }

    // Settles the word read: false when it starts a new line.
    bool settleWord() {
        if (wordStart_ < 0) return true;
        const Fixed wide = fill_.committed + fill_.spaces + word_;
        if (!fits(wide, wordNrb_)) return false;
        takeWord(wide, wordEnd_ - wordStart_, wordNrb_, wordEnd_);
        wordStart_ = -1;
        word_ = 0;
        return true;
    }

    // The line has ended at `end`: a word wider than the line alone is broken inside, and a
    // line that ends in blanks right before a line break takes the break (the paragraph ends
    // there; no empty line follows). Whether the word is too wide counts the bearing of its
    // last glyph only where Qt's layout looks at it.
    WrappedLine finish(qint64 end, bool hardBreak, Fixed bearing) {
        WrappedLine line{end, hardBreak};
        if (words_ == 1 && fill_.committed + bearing > width_) {
            line = wrapAnywhere(text_, metrics_, width_, start_);
        }
        if (!line.hardBreak && text_.isLineBreak(line.end)) {
            line = WrappedLine{line.end + 1, true};
        }
        if (cursor_.pos() != line.end) cursor_.seek(line.end);
        return line;
    }

    // The word read does not fit and starts the next line: the glyph before it counts when it
    // is the last word's own, shaped in the same run.
    WrappedLine breakBeforeWord() {
        const bool adjacent = fill_.spacesLen == 0 && lastEnd_ == wordStart_ && wordStart_ > 0 &&
                              sameScriptRun(text_.charAt(wordStart_ - 1), text_.charAt(wordStart_));
        return finish(wordStart_, false, adjacent ? lastNrb_ : 0);
    }

    // The walk below starts only where the segments would have nothing to settle first: no
    // word being read, blanks that still fit, and a token at a run's start only after a blank
    // (after other text, whether the token joins it is the line-break analysis' to say).
    bool atDecimalRun() const {
        return wordStart_ < 0 && fill_.spaces <= width_ && cursor_.atDecimalToken() &&
               !(cursor_.atPieceStart() && cursor_.pos() > 0 &&
                 !isBreakableSpace(text_.charAt(cursor_.pos() - 1)));
    }

    // Walks the run of decimal traces at the cursor: each token is a word and the blanks after
    // it. The line, when it ends inside the run.
    std::optional<WrappedLine> walkDecimals() {
        const std::uint8_t* bytes = cursor_.block().bytes();
        const std::uint32_t first = cursor_.unit(), last = cursor_.unitEnd();
        qint64 pos = cursor_.pos();
        std::uint32_t u = first;
        for (; u < last; ++u) {
            const std::uint8_t b = bytes[u];
            const TokenMetric& m = metrics_.token(PieceKind::Decimal, b);
            const TraceToken& token = decimalToken(b);
            const Fixed wide = fill_.committed + fill_.spaces + m.word;
            if (!fits(wide, m.nrb)) {
                cursor_.backToUnit(u, pos);
                // A byte's digits follow: no line break to take.
                if (words_ != 1 || fill_.committed <= width_) return WrappedLine{pos, false};
                return finish(pos, false, 0);
            }
            takeWord(wide, token.word, m.nrb, pos + token.word);
            fill_.addBlanks(m.trail, token.length - token.word);
            pos += token.length;
        }
        cursor_.skipUnits(u - first, pos - cursor_.pos());
        return std::nullopt;
    }

    // Takes the next segment; the line, when it ends there.
    std::optional<WrappedLine> take(const Segment& s) {
        switch (s.kind) {
            case SegmentKind::Space:
                return takeBlanks(s);
            case SegmentKind::Word:
                return takeWordPart(s);
            case SegmentKind::Tab:
                return takeTab(s);
            case SegmentKind::Newline:
                return endAfter(s.pos + 1, true);
            case SegmentKind::End:
                return endAfter(text_.size(), false);
        }
        return std::nullopt;
    }

    std::optional<WrappedLine> takeBlanks(const Segment& s) {
        if (!settleWord()) return breakBeforeWord();
        fill_.addBlanks(s.width, s.len);
        return std::nullopt;
    }

    // A word segment: a word of its own after a break opportunity, else more of the word read.
    std::optional<WrappedLine> takeWordPart(const Segment& s) {
        if (wordStart_ >= 0 && s.breakBefore && !settleWord()) return breakBeforeWord();
        if (wordStart_ < 0) {
            // Blanks wider than the line end it after them.
            if (fill_.spaces > width_) return finish(s.pos, false, 0);
            wordStart_ = s.pos;
        }
        word_ += s.width;
        wordNrb_ = s.nrb;
        wordEnd_ = s.pos + s.len;
        return std::nullopt;
    }

    std::optional<WrappedLine> takeTab(const Segment& s) {
        if (!settleWord()) return breakBeforeWord();
        if (const auto end = fill_.takeTab(s.pos, width_, metrics_.tabStop())) {
            return finish(*end, false, 0);
        }
        return std::nullopt;
    }

    // The line ends after what it holds (the content's or the paragraph's end): the last
    // glyph's bearing counts unless blanks follow it.
    WrappedLine endAfter(qint64 end, bool hardBreak) {
        if (!settleWord()) return breakBeforeWord();
        return finish(end, hardBreak, fill_.spacesLen == 0 ? lastNrb_ : 0);
    }

    const TraceText& text_;
    const TraceMetrics& metrics_;
    const Fixed width_;
    const Fixed minBearing_;
    SegmentCursor& cursor_;
    const qint64 start_;

    LineFill fill_;
    // The word being read: its width so far, its last glyph's bearing, where it lies (start
    // -1: none).
    Fixed word_ = 0;
    Fixed wordNrb_ = 0;
    qint64 wordStart_ = -1;
    qint64 wordEnd_ = -1;
    // The words taken and the last one's.
    int words_ = 0;
    Fixed lastNrb_ = 0;
    qint64 lastEnd_ = -1;
};

}  // namespace

WrappedLine LineWrapper::wrap(qint64 start) const {
    if (start >= text_.size()) return {text_.size(), false};
    SegmentCursor cursor(text_, metrics_, start);
    return wrapAt(cursor);
}

LineWalker::LineWalker(const LineWrapper& wrapper, qint64 start)
    : wrapper_(wrapper),
      cursor_(std::make_unique<SegmentCursor>(wrapper.text_, wrapper.metrics_, start)) {}

LineWalker::~LineWalker() = default;

WrappedLine LineWalker::next() {
    if (cursor_->pos() >= wrapper_.text_.size()) return {wrapper_.text_.size(), false};
    return wrapper_.wrapAt(*cursor_);
}

// Wraps the line that starts where the cursor is, and leaves the cursor where the next one
// starts.
WrappedLine LineWrapper::wrapAt(SegmentCursor& cursor) const {
    return WordWrapLine(text_, metrics_, width_, cursor).wrap();
}

}  // namespace trace
