#include "trace/glyph_tiles.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace trace {

namespace {

struct Placed {
    int pixel;
    int phase;
};

// Where Qt's raster engine puts a glyph whose origin is at x: x in 1/64 pixel, rounded; the
// pixel it falls in; the quarter past it (a 64th more, as Qt counts), a full one being the
// next pixel's start.
Placed placed(qreal x) {
    const auto fixed = static_cast<long long>(std::llround(x * 64));
    long long pixel = fixed >= 0 ? fixed / 64 : -((-fixed + 63) / 64);
    const long long fraction = fixed - pixel * 64;
    long long phase = fraction == 0 ? 0 : (fraction + 1) * GlyphTiles::kPhases / 64;
    if (phase == GlyphTiles::kPhases) {
        ++pixel;
        phase = 0;
    }
    return {static_cast<int>(pixel), static_cast<int>(phase)};
}

}  // namespace

GlyphTiles::GlyphTiles(const QRawFont& font, const QList<quint32>& glyphs, QColor ink, QColor paper,
                       int height, int baseline)
    : font_(font),
      glyphs_(glyphs),
      ink_(ink),
      paper_(paper),
      height_(height),
      baseline_(baseline),
      tiles_(static_cast<std::size_t>(glyphs.size()) * kPhases) {
    for (qsizetype key = 0; key < glyphs.size(); ++key) {
        const auto glyph = static_cast<std::size_t>(glyphs[key]);
        if (glyph >= keyOf_.size()) keyOf_.resize(glyph + 1, -1);
        keyOf_[glyph] = static_cast<int>(key);
    }
}

GlyphTiles::Tile GlyphTiles::make(quint32 glyph, int phase) const {
    const qreal start = static_cast<qreal>(phase) / kPhases;
    const QRectF box = font_.boundingRect(glyph);
    // Drawn with a pixel more on each side for the antialiased edge, then cut down to the
    // pixels it inked.
    const int left = static_cast<int>(std::floor(start + box.left())) - 1;
    const int width = std::max(static_cast<int>(std::ceil(start + box.right())) + 1 - left, 1);
    QImage drawn(width, height_, QImage::Format_RGB32);
    drawn.fill(paper_);
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(start - left, baseline_)});
    QPainter painter(&drawn);
    painter.setPen(ink_);
    painter.drawGlyphRun(QPointF(0, 0), run);
    painter.end();
    const QRgb paper = paper_.rgb();
    int x0 = width, x1 = 0, y0 = height_, y1 = 0;
    for (int y = 0; y < height_; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(std::as_const(drawn).constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (line[x] == paper) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + 1);
        }
    }
    Tile tile;
    if (x0 >= x1) return tile;  // a blank: nothing to copy
    // Paper to a whole number of blocks, so that a copy moves whole blocks.
    tile.width = x1 - x0;
    tile.height = y1 - y0;
    const int padded = (tile.width + kBlock - 1) / kBlock * kBlock;
    tile.image = QImage(padded, tile.height, QImage::Format_RGB32);
    tile.image.fill(paper_);
    QPainter(&tile.image).drawImage(QPoint(0, 0), drawn, QRect(x0, y0, tile.width, tile.height));
    tile.left = left + x0;
    tile.top = y0;
    tile.pixels = reinterpret_cast<const QRgb*>(std::as_const(tile.image).constBits());
    tile.stride = static_cast<int>(tile.image.bytesPerLine() / sizeof(QRgb));
    return tile;
}

void GlyphTiles::beginRow(int width) {
    rowWidth_ = std::max(width, 0);
    inkedTo_ = 0;
    // A block more than asked: a copy in whole blocks may run past the row's end.
    if (row_.width() < rowWidth_ + kBlock || row_.height() != height_) {
        row_ = QImage(std::max(rowWidth_ + kBlock, row_.width()), height_, QImage::Format_RGB32);
        row_.fill(paper_);
        put_.clear();
    }
    rowBits_ = row_.bits();
    rowLine_ = row_.bytesPerLine();
    // The image is kept paper but for the boxes the last row put: only those are undone, not
    // the whole row (most of a row is the paper between and around the glyphs).
    std::array<QRgb, kBlock> paper{};
    paper.fill(paper_.rgb());
    for (const Box& box : put_) {
        for (int y = box.top; y < box.top + box.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(rowBits_ + y * rowLine_) + box.left;
            for (int k = 0; k < box.width; k += kBlock)
                std::memcpy(line + k, paper.data(), sizeof paper);
        }
    }
    put_.clear();
}

bool GlyphTiles::put(qreal x, quint32 glyph) {
    if (glyph >= keyOf_.size() || keyOf_[glyph] < 0) return false;
    const int key = keyOf_[glyph];
    const Placed at = placed(x);
    Tile& tile =
        tiles_[static_cast<std::size_t>(key) * kPhases + static_cast<std::size_t>(at.phase)];
    if (!tile.made) {
        tile = make(glyphs_[key], at.phase);
        tile.made = true;
    }
    if (tile.pixels == nullptr) return true;  // a blank
    const int first = at.pixel + tile.left;
    const int padded = tile.stride;
    uchar* target = rowBits_ + tile.top * rowLine_;
    if (first >= inkedTo_ && first >= 0 && first + padded <= rowWidth_ + kBlock) {
        // Clear of what the row holds so far (nothing is put to its right yet): its pixels,
        // paper and all, in whole blocks.
        const QRgb* source = tile.pixels;
        for (int y = 0; y < tile.height; ++y, source += tile.stride, target += rowLine_) {
            auto* line = reinterpret_cast<QRgb*>(target) + first;
            for (int k = 0; k < padded; k += kBlock)
                std::memcpy(line + k, source + k, kBlock * sizeof(QRgb));
        }
        inkedTo_ = first + tile.width;
        put_.push_back({first, tile.top, padded, tile.height});
        return true;
    }
    // Its box reaches into a glyph put before (Qt would blend the two), or past the row.
    return false;
}

void GlyphTiles::drawRow(QPainter& painter, int x, int y) const {
    // Only the boxes' span: the paper around them is there already.
    int left = rowWidth_, top = height_, right = 0, bottom = 0;
    for (const Box& box : put_) {
        left = std::min(left, box.left);
        top = std::min(top, box.top);
        right = std::max(right, box.left + box.width);
        bottom = std::max(bottom, box.top + box.height);
    }
    right = std::min(right, rowWidth_);
    if (left >= right || top >= bottom) return;
    painter.drawImage(QPoint(x + left, y + top), row_,
                      QRect(left, top, right - left, bottom - top));
}

GlyphTiles& GlyphTileCache::tiles(const QRawFont& font, const QList<quint32>& glyphs, QColor ink,
                                  QColor paper, int height, int baseline) {
    for (const auto& set : sets_)
        if (set->drawsWith(font, ink, paper, height, baseline)) return *set;
    if (sets_.size() >= 8) sets_.erase(sets_.begin());
    sets_.push_back(std::make_unique<GlyphTiles>(font, glyphs, ink, paper, height, baseline));
    return *sets_.back();
}

}  // namespace trace
