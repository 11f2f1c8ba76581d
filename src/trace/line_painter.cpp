#include "trace/line_painter.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace trace {

namespace {

struct Tiles {
    GlyphTileCache& cache;
    QColor paper;
};

// The glyphs of a line of traces put together as a row of tiles: the row covers the line's
// pixel rows (lines stack on whole pixels), from its first glyph's pixel to past its last.
// False, with nothing drawn, where the tiles cannot show the line as Qt would.
bool drawTiled(QPainter& painter, const Tiles& tiles, const TraceMetrics& metrics,
               const LaidOutLine& line, const QList<quint32>& glyphs,
               const QList<QPointF>& positions, const QPalette& palette) {
    const int top = static_cast<int>(std::floor(line.y));
    const int height = static_cast<int>(std::floor(line.y + line.height)) - top;
    // Qt puts a glyph's baseline on the nearest pixel.
    const int baseline = static_cast<int>(std::lround(positions.first().y())) - top;
    GlyphTiles& row =
        tiles.cache.tiles(metrics.rawFont(), metrics.tokenGlyphs(), palette.color(QPalette::Text),
                          tiles.paper, height, baseline);
    const int origin = static_cast<int>(std::floor(positions.first().x())) - 2;
    const int end =
        static_cast<int>(std::ceil(positions.last().x() + toPixels(metrics.widestToken())));
    row.beginRow(end - origin);
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        if (!row.put(positions[i].x() - origin, glyphs[i])) return false;
    row.drawRow(painter, origin, top);
    return true;
}

// A line of traces, glyph by glyph from the token tables.
void drawTokens(QPainter& painter, const TraceLayout& layout, const LaidOutLine& line, qreal left,
                const QPalette& palette, const Tiles* tiles) {
    const TraceText& text = layout.text();
    const TraceMetrics& metrics = layout.metrics();
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(line.textEnd - line.start);
    positions.reserve(line.textEnd - line.start);
    const qreal baseline = line.y + metrics.baseline();
    Fixed x = 0;
    qint64 pos = line.start;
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
            const int stop =
                static_cast<int>(std::min<qint64>(token.length, inToken + pieceEnd - pos));
            for (int c = inToken; c < stop; ++c) {
                if (token.text[static_cast<std::size_t>(c)] == u' ') continue;
                glyphs.push_back(m.glyph[static_cast<std::size_t>(c)]);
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
    if (tiles != nullptr && drawTiled(painter, *tiles, metrics, line, glyphs, positions, palette))
        return;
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
    // Tiles are pixels: only where a pixel of theirs is one of the device's.
    std::optional<Tiles> tiles;
    if (what.tiles != nullptr && painter.deviceTransform().type() <= QTransform::TxTranslate &&
        painter.device()->devicePixelRatio() == 1)
        tiles.emplace(Tiles{*what.tiles, what.paper});
    for (const LaidOutLine& line : what.lines) {
        if (line.y + line.height <= area.top() || line.y >= area.bottom() + 1) continue;
        const bool selected = selStart < selEnd && selStart < line.end && selEnd > line.start;
        if (line.tokensOnly && !selected) {
            drawTokens(painter, layout, line, what.left, palette, tiles ? &*tiles : nullptr);
        } else {
            drawLayout(painter, layout, line, what, palette);
        }
    }
}

}  // namespace trace
