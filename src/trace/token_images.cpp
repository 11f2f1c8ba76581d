#include "trace/token_images.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "trace/trace_format.h"
#include "trace/trace_metrics.h"

namespace trace {

bool TokenImages::inkInside(const TraceMetrics& metrics) {
    if (inside_ >= 0) return inside_ == 1;
    const QRawFont& font = metrics.rawFont();
    bool inside = font.isValid() && metrics.tokensDrawnDirectly();
    for (int b = 0; inside && b < 256; ++b) {
        const TraceToken& token = decimalToken(static_cast<std::uint8_t>(b));
        const TokenMetric& m = metrics.token(PieceKind::Decimal, static_cast<std::uint8_t>(b));
        if (token.lead != 0 || token.length < token.word + 1) inside = false;
        for (int c = 0; inside && c < token.word; ++c) {
            const QRectF ink = font.boundingRect(m.glyph[static_cast<std::size_t>(c)]);
            const qreal x = m.glyphX[static_cast<std::size_t>(c)];
            const qreal y = metrics.baseline();
            // Clear of the token's start, of its last blank, and of the line's top and bottom.
            inside = x + ink.left() >= 0 && x + ink.right() <= toPixels(m.x[token.length - 1]) &&
                     y + ink.top() >= 0 && y + ink.bottom() <= metrics.lineHeight();
        }
    }
    inside_ = inside ? 1 : 0;
    return inside;
}

const QImage* TokenImages::decimal(const TraceMetrics& metrics, const Look& look, std::uint8_t b,
                                   int phaseX, int phaseY) {
    if (!inkInside(metrics)) return nullptr;
    if (!(look == look_)) {
        images_.clear();
        look_ = look;
    }
    // Phases that put every glyph on the same quarter pixel draw the same image: Qt's raster
    // engine draws a glyph at one of four sub-pixel offsets, chosen by its position plus
    // 1/64 pixel.
    const TraceToken& token = decimalToken(b);
    const TokenMetric& m = metrics.token(PieceKind::Decimal, b);
    std::uint64_t key = (std::uint64_t(b) << 8) | std::uint64_t(phaseY);
    for (int c = 0; c < token.word; ++c) {
        const auto quarter = static_cast<std::uint64_t>(
            std::floor(((phaseX + 1) / 64.0 + m.glyphX[static_cast<std::size_t>(c)]) * 4));
        key |= std::min<std::uint64_t>(quarter, 255) << (16 + 8 * c);
    }
    const auto found = images_.constFind(key);
    if (found != images_.constEnd()) return &*found;
    if (images_.size() >= kMaxImages) images_.clear();

    const qreal dx = kLeft + phaseX / 64.0, dy = phaseY / 64.0;
    // Wide enough for any phase: what lies past the token's end is blank.
    const qreal width = std::ceil(kLeft + 1 + toPixels(m.x[token.length]));
    const qreal height = std::ceil(dy + metrics.lineHeight());
    QImage image(static_cast<int>(std::ceil(width * look.pixelRatio)),
                 static_cast<int>(std::ceil(height * look.pixelRatio)), look.format);
    image.setDevicePixelRatio(look.pixelRatio);
    image.fill(QColor::fromRgba(look.base));
    {
        QPainter painter(&image);
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (int c = 0; c < token.word; ++c) {
            glyphs.push_back(m.glyph[static_cast<std::size_t>(c)]);
            positions.push_back(
                QPointF(dx + m.glyphX[static_cast<std::size_t>(c)], dy + metrics.baseline()));
        }
        QGlyphRun run;
        run.setRawFont(metrics.rawFont());
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.setPen(QColor::fromRgba(look.text));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    return &*images_.insert(key, std::move(image));
}

}  // namespace trace
