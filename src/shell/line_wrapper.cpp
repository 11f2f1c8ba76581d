#include "shell/line_wrapper.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace shell {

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
    const qint64 lo = std::max<qint64>(0, from - kContext);
    const qint64 hi = std::min(text.size(), to + kContext);
    QString around = text.text(lo, hi);
    const qsizetype head = from > lo ? around.lastIndexOf(u'\n', from - lo - 1) : -1;
    const qsizetype tail = around.indexOf(u'\n', to - lo);
    if (tail >= 0) around.truncate(tail);
    if (head >= 0) around.remove(0, head + 1);
    return {lo + (head >= 0 ? head + 1 : 0), around};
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
        piece_ = text_.pieceAt(pos);
        enterPiece();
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
    void nextPiece() {
        ++piece_;
        enterPiece();
    }

    void enterPiece() {
        window_.clear();
        windowAt_ = 0;
        if (piece_ < 0 || piece_ >= text_.pieceCount()) return;
        const Piece& p = text_.piece(piece_);
        kind_ = text_.kindOf(p);
        if (kind_ == PieceKind::Text) return;
        const TraceBlock& b = text_.blockOf(p);
        const auto offset = static_cast<std::uint32_t>(pos_ - p.start + b.charsBefore(p.begin));
        const auto [unit, inToken] = b.unitAt(offset, p.begin, p.begin + p.count);
        unit_ = unit;
        inToken_ = inToken;
    }

    Segment nextToken() {
        const kxlink::TraceToken& token = block().token(unit_);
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
        const auto [from, around] = paragraphAround(text_, pos_, end);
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

bool breakOpportunityAt(const TraceText& text, qint64 pos) {
    if (pos <= 0 || pos >= text.size()) return true;
    const auto [from, around] = paragraphAround(text, pos, pos);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, around);
    breaks.setPosition(static_cast<qsizetype>(pos - from));
    return breaks.isAtBoundary();
}

WrappedLine LineWrapper::wrap(qint64 start) const {
    if (start >= text_.size()) return {text_.size(), false};
    SegmentCursor cursor(text_, metrics_, start);
    return wrapAt(cursor);
}

LineWalker::LineWalker(const LineWrapper& wrapper, qint64 start)
    : wrapper_(wrapper),
      cursor_(std::make_unique<SegmentCursor>(wrapper.text_, wrapper.metrics_, start)) {}

LineWalker::~LineWalker() = default;

qint64 LineWalker::position() const {
    return cursor_->pos();
}

WrappedLine LineWalker::next() {
    if (cursor_->pos() >= wrapper_.text_.size()) return {wrapper_.text_.size(), false};
    return wrapper_.wrapAt(*cursor_);
}

// Wraps the line that starts where the cursor is, and leaves the cursor where the next one
// starts.
WrappedLine LineWrapper::wrapAt(SegmentCursor& cursor) const {
    const qint64 size = text_.size();
    const qint64 start = cursor.pos();
    const Fixed minBearing = metrics_.minRightBearing();

    // The line so far, as Qt's layout keeps it: what is committed, the blanks after it that
    // count only if a word follows, and the word being read.
    Fixed committed = 0;
    qint64 committedLen = 0;
    Fixed spaces = 0;
    qint64 spacesLen = 0;
    Fixed word = 0;
    Fixed wordNrb = 0;
    qint64 wordStart = -1;
    qint64 wordEnd = -1;
    // How many words the line took (the first one even when it does not fit), and the bearing
    // of the last one's last glyph.
    int words = 0;
    Fixed lastNrb = 0;
    qint64 lastEnd = -1;

    // Settles the word read: false when it starts a new line.
    const auto settleWord = [&]() {
        if (wordStart < 0) return true;
        const Fixed wide = committed + spaces + word;
        const Fixed bearing = wide + minBearing > width_ ? wordNrb : 0;
        if (committedLen > 0 && wide + bearing > width_) return false;
        ++words;
        lastNrb = wordNrb;
        lastEnd = wordEnd;
        committed = wide;
        committedLen += spacesLen + (wordEnd - wordStart);
        spaces = 0;
        spacesLen = 0;
        wordStart = -1;
        word = 0;
        return true;
    };
    // The line has ended at `end`: a word wider than the line alone is broken inside, and a
    // line that ends in blanks right before a line break takes the break (the paragraph ends
    // there; no empty line follows). Whether the word is too wide counts the bearing of its
    // last glyph only where Qt's layout looks at it.
    const auto finish = [&](qint64 end, bool hardBreak, Fixed bearing) {
        WrappedLine line{end, hardBreak};
        if (words == 1 && committed + bearing > width_) {
            line = wrapAnywhere(start);
        }
        if (!line.hardBreak && text_.isLineBreak(line.end)) {
            line = WrappedLine{line.end + 1, true};
        }
        if (cursor.pos() != line.end) cursor.seek(line.end);
        return line;
    };
    // The line ends after what it holds (the content's or the paragraph's end): the last
    // glyph's bearing counts unless blanks follow it.
    const auto endHere = [&](qint64 end, bool hardBreak) {
        return finish(end, hardBreak, spacesLen == 0 ? lastNrb : 0);
    };
    // The word read does not fit and starts the next line: the glyph before it counts when it
    // is the last word's own, shaped in the same run.
    const auto breakBeforeWord = [&]() {
        const bool adjacent = spacesLen == 0 && lastEnd == wordStart && wordStart > 0 &&
                              sameScriptRun(text_.charAt(wordStart - 1), text_.charAt(wordStart));
        return finish(wordStart, false, adjacent ? lastNrb : 0);
    };

    const bool fastWidth = width_ >= metrics_.widestToken();
    for (;;) {
        // Runs of decimal traces, the bulk of a receive log, are walked token by token here.
        if (fastWidth && wordStart < 0 && spaces <= width_ && cursor.atDecimalToken() &&
            !(cursor.atPieceStart() && cursor.pos() > 0 &&
              !isBreakableSpace(text_.charAt(cursor.pos() - 1)))) {
            const std::uint8_t* bytes = cursor.block().bytes();
            const std::uint32_t first = cursor.unit(), last = cursor.unitEnd();
            qint64 pos = cursor.pos();
            std::uint32_t u = first;
            for (; u < last; ++u) {
                const std::uint8_t b = bytes[u];
                const TokenMetric& m = metrics_.token(PieceKind::Decimal, b);
                const Fixed wide = committed + spaces + m.word;
                if (committedLen > 0) {
                    const Fixed bearing = wide + minBearing > width_ ? m.nrb : 0;
                    if (wide + bearing > width_) {
                        cursor.backToUnit(u, pos);
                        // A byte's digits follow: no line break to take.
                        if (words != 1 || committed <= width_) return WrappedLine{pos, false};
                        return finish(pos, false, 0);
                    }
                }
                const int len = kxlink::decimalToken(b).length;
                ++words;
                lastNrb = m.nrb;
                lastEnd = pos + kxlink::decimalToken(b).word;
                committed = wide;
                committedLen += spacesLen + kxlink::decimalToken(b).word;
                spaces = m.trail;
                spacesLen = len - kxlink::decimalToken(b).word;
                pos += len;
            }
            cursor.skipUnits(u - first, pos - cursor.pos());
            continue;
        }

        const Segment s = cursor.next();
        switch (s.kind) {
            case SegmentKind::Space:
                if (!settleWord()) return breakBeforeWord();
                spaces += s.width;
                spacesLen += s.len;
                break;
            case SegmentKind::Word:
                if (wordStart >= 0 && s.breakBefore && !settleWord()) return breakBeforeWord();
                if (wordStart < 0) {
                    // Blanks wider than the line end it after them.
                    if (spaces > width_) return finish(s.pos, false, 0);
                    wordStart = s.pos;
                }
                word += s.width;
                wordNrb = s.nrb;
                wordEnd = s.pos + s.len;
                break;
            case SegmentKind::Tab: {
                if (!settleWord()) return breakBeforeWord();
                if (committedLen > 0 && committed + spaces > width_) return finish(s.pos, false, 0);
                committed += spaces;
                committedLen += spacesLen;
                spaces = 0;
                spacesLen = 0;
                const Fixed tab = metrics_.tabStop();
                const Fixed advance = (committed / tab + 1) * tab - committed;
                if (committedLen > 0 && committed + advance > width_) {
                    return finish(s.pos + 1, false, 0);
                }
                committed += advance;
                committedLen += 1;
                break;
            }
            case SegmentKind::Newline:
                if (!settleWord()) return breakBeforeWord();
                return endHere(s.pos + 1, true);
            case SegmentKind::End:
                if (!settleWord()) return breakBeforeWord();
                return endHere(size, false);
        }
    }
}

// The line holds one word wider than itself: Qt lays it out again breaking anywhere, that is
// between any two characters (grapheme clusters) of a word; blanks and tabs as before.
WrappedLine LineWrapper::wrapAnywhere(qint64 start) const {
    SegmentCursor cursor(text_, metrics_, start);
    Fixed committed = 0;
    qint64 committedLen = 0;
    Fixed spaces = 0;
    qint64 spacesLen = 0;
    for (;;) {
        const Segment s = cursor.next();
        switch (s.kind) {
            case SegmentKind::Space:
                spaces += s.width;
                spacesLen += s.len;
                break;
            case SegmentKind::Word: {
                if (spaces > width_) return {s.pos, false};
                const QString word = text_.text(s.pos, s.pos + s.len);
                QTextLayout layout(word, metrics_.font());
                QTextOption option;
                option.setWrapMode(QTextOption::NoWrap);
                layout.setTextOption(option);
                layout.beginLayout();
                QTextLine line = layout.createLine();
                line.setLineWidth(1e9);
                layout.endLayout();
                for (int at = 0; at < word.size();) {
                    const int next = layout.nextCursorPosition(at, QTextLayout::SkipCharacters);
                    const Fixed wide = committed + spaces + toFixed(line.cursorToX(next)) -
                                       toFixed(line.cursorToX(at));
                    const Fixed bearing =
                        wide + metrics_.minRightBearing() > width_
                            ? metrics_.negativeRightBearing(QStringView(word).first(next))
                            : 0;
                    if (committedLen > 0 && wide + bearing > width_) return {s.pos + at, false};
                    committed = wide;
                    committedLen += spacesLen + (next - at);
                    spaces = 0;
                    spacesLen = 0;
                    at = next;
                }
                break;
            }
            case SegmentKind::Tab: {
                if (committedLen > 0 && committed + spaces > width_) return {s.pos, false};
                committed += spaces;
                committedLen += spacesLen;
                spaces = 0;
                spacesLen = 0;
                const Fixed tab = metrics_.tabStop();
                const Fixed advance = (committed / tab + 1) * tab - committed;
                if (committedLen > 0 && committed + advance > width_) return {s.pos + 1, false};
                committed += advance;
                committedLen += 1;
                break;
            }
            case SegmentKind::Newline:
                return {s.pos + 1, true};
            case SegmentKind::End:
                return {text_.size(), false};
        }
    }
}

}  // namespace shell
