/*
 * Drops the lines outside the area and sends each of the others down one of two routes. Unselected
 * token lines become a single glyph run built from ready glyph indexes and offsets; the rest use a
 * QTextLayout, which can colour a selection. Both routes must place characters alike, or text
 * would shift as it is selected.
 */
#include "trace/line_painter.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace trace {

namespace {

// A line of traces, glyph by glyph from the token tables.
void drawTokens(QPainter& painter, const TraceLayout& layout, const LaidOutLine& line, qreal left,
                const QPalette& palette) {
    const TraceText& text = layout.text();
    const TraceMetrics& metrics = layout.metrics();
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(line.textEnd - line.start);
    positions.reserve(line.textEnd - line.start);
    const qreal baseline = line.y + metrics.baseline();
    // Advance since the line's start, kept in fixed point and converted for each glyph, so that
    // pixel rounding does not add up.
    Fixed x = 0;
    qint64 pos = line.start;
    // A line may start inside a token, so the first piece begins at the located unit and
    // character.
    const TraceText::Location first = text.locate(pos);
    for (int i = first.piece; pos < line.textEnd && i < text.pieceCount(); ++i) {
        const Piece& piece = text.piece(i);
        const TraceBlock& block = text.blockOf(piece);
        // Past the first piece, every piece is drawn from its start.
        auto [unit, inToken] =
            i == first.piece ? std::pair(first.unit, first.offset) : std::pair(piece.begin, 0);
        const qint64 pieceEnd = std::min(line.textEnd, text.pieceEnd(i));
        while (pos < pieceEnd) {
            const std::uint8_t b = block.bytes()[unit];
            const TraceToken& token = block.token(unit);
            const TokenMetric& m = metrics.token(block.kind(), b);
            // Cuts the token where the piece or line ends, counted from the token's start: with
            // inToken 1, 2 characters left and length 4, stop is min(4, 3) = 3, and characters 1
            // and 2 are drawn.
            const int stop =
                static_cast<int>(std::min<qint64>(token.length, inToken + pieceEnd - pos));
            for (int c = inToken; c < stop; ++c) {
                // Blanks need no glyph; their width still enters x through the offsets below.
                if (token.text[static_cast<std::size_t>(c)] == u' ') continue;
                glyphs.push_back(m.glyph[static_cast<std::size_t>(c)]);
                // Table offsets run from the token's start, so the skipped part's width is taken
                // off.
                positions.push_back(
                    QPointF(left + toPixels(x - m.x[static_cast<std::size_t>(inToken)]) +
                                m.glyphX[static_cast<std::size_t>(c)],
                            baseline));
            }
            x += m.x[static_cast<std::size_t>(stop)] - m.x[static_cast<std::size_t>(inToken)];
            pos += stop - inToken;
            inToken = 0;
            ++unit;
        }
    }
    if (glyphs.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(metrics.rawFont());
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawGlyphRun(QPointF(0, 0), run);
}

// A line through its text layout, with the selection on it.
void drawLayout(QPainter& painter, const TraceLayout& layout, const LaidOutLine& line,
                const LinesToPaint& what, const QPalette& palette) {
    QTextLayout& laid = layout.textLayout(line.start, line.textEnd);
    QList<QTextLayout::FormatRange> selections;
    const qint64 selStart = what.selectionStart, selEnd = what.selectionEnd;
    if (selStart < selEnd && selStart < line.end && selEnd > line.start) {
        QTextLayout::FormatRange range;
        // Layout positions count from the line's start: for line [100, 150) and selection [120,
        // 400), start is 20 and length 50 - 20 = 30.
        range.start = static_cast<int>(std::max(selStart, line.start) - line.start);
        range.length = static_cast<int>(std::min(selEnd, line.end) - line.start) - range.start;
        range.format.setBackground(palette.brush(QPalette::Highlight));
        range.format.setForeground(palette.brush(QPalette::HighlightedText));
        selections.append(range);
    }
    painter.setPen(palette.color(QPalette::Text));
    laid.draw(&painter, QPointF(what.left, line.y), selections);
}

}  // namespace

void paintLines(QPainter& painter, const TraceLayout& layout, const LinesToPaint& what,
                const QRect& area, const QPalette& palette) {
    const qint64 selStart = what.selectionStart, selEnd = what.selectionEnd;
    for (const LaidOutLine& line : what.lines) {
        // QRect::bottom() is the last row inside, hence the + 1: with top 0 and height 20 it is
        // 19, and a line at y 20 is skipped.
        if (line.y + line.height <= area.top() || line.y >= area.bottom() + 1) continue;
        const bool selected = selStart < selEnd && selStart < line.end && selEnd > line.start;
        if (line.tokensOnly && !selected) {
            drawTokens(painter, layout, line, what.left, palette);
        } else {
            drawLayout(painter, layout, line, what, palette);
        }
    }
}

}  // namespace trace
