/*
 * Finds text boundaries near a position and returns them as positions in the whole content. The
 * character, word and item lookups run a QTextBoundaryFinder over a window of text and add the
 * window's start to what it finds. The paragraph lookups need no window: they go from piece to
 * piece and read the characters in place.
 */
#include "trace/text_boundaries.h"

#include <QString>
#include <algorithm>

namespace trace {

qint64 nextCharacter(const TraceText& text, qint64 pos) {
    if (pos >= text.size()) return text.size();
    const QString around = text.text(pos, pos + kBoundaryWindow);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    const qsizetype next = graphemes.toNextBoundary();
    // The finder gives -1 when it has no boundary ahead; stepping by 1 keeps the caret moving.
    return pos + (next > 0 ? next : 1);
}

qint64 previousCharacter(const TraceText& text, qint64 pos) {
    if (pos <= 0) return 0;
    const qint64 from = std::max<qint64>(0, pos - kBoundaryWindow);
    const QString around = text.text(from, pos);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    graphemes.toEnd();
    const qsizetype previous = graphemes.toPreviousBoundary();
    return previous >= 0 ? from + previous : pos - 1;
}

qint64 wordStart(const TraceText& text, qint64 pos, bool forward) {
    const qint64 from = std::max<qint64>(0, pos - kBoundaryWindow);
    const qint64 to = std::min(text.size(), pos + kBoundaryWindow);
    const QString around = text.text(from, to);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, around);
    words.setPosition(static_cast<qsizetype>(pos - from));
    for (;;) {
        const qsizetype at = forward ? words.toNextBoundary() : words.toPreviousBoundary();
        // No boundary is left in the window, so the move stops at its edge: from 1000, at the
        // start of a 600-letter word, forward gives 1256.
        if (at < 0) return forward ? to : from;
        if (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem) return from + at;
        if (forward && from + at == text.size()) return text.size();
        if (!forward && at == 0) return from;
    }
}

std::pair<qint64, qint64> itemAt(const TraceText& text, qint64 pos,
                                 QTextBoundaryFinder::BoundaryType type, qint64 window) {
    const qint64 from = std::max<qint64>(0, pos - window);
    const qint64 to = std::min(text.size(), pos + window);
    const QString around = text.text(from, to);
    QTextBoundaryFinder finder(type, around);
    finder.setPosition(static_cast<qsizetype>(pos - from));
    const qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    // The search for the start may have moved the finder, so the end is looked for from pos again.
    // In "ab cd", pos 4 gives [3, 5), and so does pos 3, already a boundary.
    finder.setPosition(static_cast<qsizetype>(pos - from));
    const qsizetype end = finder.toNextBoundary();
    return {from + std::max<qsizetype>(start, 0), end < 0 ? to : from + end};
}

qint64 paragraphStart(const TraceText& text, qint64 pos, qint64 floor) {
    pos = std::min(pos, text.size());
    if (pos <= floor) return floor;
    // The search begins at the character before pos, so a pos just past a '\n' is its own
    // paragraph start.
    for (int i = text.pieceAt(pos - 1); i >= 0; --i) {
        const Piece& p = text.piece(i);
        if (text.kindOf(p) == PieceKind::Text) {
            const char16_t* chars = text.blockOf(p).chars() + p.begin;
            const qint64 lo = std::max(floor, p.start);
            for (qint64 at = std::min(pos, text.pieceEnd(i)); at > lo; --at) {
                if (chars[at - 1 - p.start] == u'\n') return at;
            }
        }
        if (p.start <= floor) break;
    }
    return floor;
}

qint64 paragraphEnd(const TraceText& text, qint64 pos, qint64 ceiling) {
    if (pos >= ceiling) return ceiling;
    for (int i = text.pieceAt(pos);
         i >= 0 && i < text.pieceCount() && text.piece(i).start < ceiling; ++i) {
        const Piece& p = text.piece(i);
        if (text.kindOf(p) != PieceKind::Text) continue;
        const char16_t* chars = text.blockOf(p).chars() + p.begin;
        const qint64 hi = std::min(ceiling, text.pieceEnd(i));
        for (qint64 at = std::max(pos, p.start); at < hi; ++at) {
            // Returns the break's own position, not the one past it; a pos on a '\n' comes back
            // unchanged.
            if (chars[at - p.start] == u'\n') return at;
        }
    }
    return ceiling;
}

}  // namespace trace
