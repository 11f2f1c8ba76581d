// Rows of glyphs from a small set (digits, hex digits) drawn by copying pixels instead of
// blending each glyph into the window again.
//
// Principles of operation: each glyph is drawn by Qt once per quarter-pixel phase (as Qt's
// raster engine places glyphs), ink on paper, into a small opaque tile around its ink; a row is
// put together in an image of its own, starting as paper, by copying each glyph's inked pixels
// where Qt would have placed them, and is drawn with one call. Qt's own path looks every glyph
// up in its cache and blends its coverage again each time: a busy line's log paints a page of
// them every frame, and the transcript every byte once, which was most of what a quiet line
// cost. A glyph's box is copied whole, paper and all, so the row is pixel for pixel what Qt
// draws as long as no two glyphs' boxes meet; the digits of a fixed-pitch or tabular font do
// not, and a row where two would is left to Qt.
//
// For glyphs on plain paper only. A few hundred bytes per glyph and phase, made as first
// needed. UI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <memory>
#include <vector>

class QPainter;

namespace trace {

class GlyphTiles {
  public:
    static constexpr int kPhases = 4;
    // Pixels copied at a time.
    static constexpr int kBlock = 8;

    // The glyphs `glyphs` of `font` (others are not put), in `ink` on `paper`, in rows
    // `height` pixels tall whose baseline is `baseline` below their top.
    GlyphTiles(const QRawFont& font, const QList<quint32>& glyphs, QColor ink, QColor paper,
               int height, int baseline);

    bool drawsWith(const QRawFont& font, QColor ink, QColor paper, int height, int baseline) const {
        return font == font_ && ink == ink_ && paper == paper_ && height == height_ &&
               baseline == baseline_;
    }

    // Starts a row `width` pixels wide, all paper.
    void beginRow(int width);
    // Puts `glyph` with its origin at `x` in the row, as Qt would draw it there. Glyphs are put
    // from left to right. False, and nothing put, for a glyph not in the set, past the row's
    // ends, or whose box reaches into one put before: the row cannot show it as Qt would
    // (Qt blends the two where they meet), and the caller draws the row through Qt instead.
    [[nodiscard]] bool put(qreal x, quint32 glyph);
    // Draws the row with its top left at (x, y): the span its glyphs take, the paper around
    // them being there already (the widget's background, or what the caller filled).
    void drawRow(QPainter& painter, int x, int y) const;

  private:
    struct Tile {
        QImage image;  // the inked pixels' box, on paper; none for a blank
        int left = 0;  // its first column, from the pixel the glyph's origin falls in
        int top = 0;   // its first row, from the row's top
        const QRgb* pixels = nullptr;  // the image's, read without a detach
        int stride = 0;                // pixels per line: the width padded to whole blocks
        int width = 0;
        int height = 0;
        bool made = false;
    };
    Tile make(quint32 glyph, int phase) const;

    QRawFont font_;
    QList<quint32> glyphs_;
    std::vector<int> keyOf_;  // by glyph index: its place in glyphs_, or -1
    QColor ink_;
    QColor paper_;
    int height_;
    int baseline_;
    std::vector<Tile> tiles_;  // by key and phase
    QImage row_;
    uchar* rowBits_ = nullptr;  // row_'s, taken once a row
    qsizetype rowLine_ = 0;
    int rowWidth_ = 0;
    int inkedTo_ = 0;  // the row's columns up to here may hold ink
    struct Box {
        int left, top, width, height;
    };
    std::vector<Box> put_;  // where the row's tiles went: all else in row_ is paper
};

// The tiles a view draws with, by font, ink, paper and row: a view has a handful (received,
// sent, failed, selected); the oldest go past eight. Emptied when the font or palette changes.
class GlyphTileCache {
  public:
    GlyphTiles& tiles(const QRawFont& font, const QList<quint32>& glyphs, QColor ink, QColor paper,
                      int height, int baseline);
    void clear() { sets_.clear(); }

  private:
    std::vector<std::unique_ptr<GlyphTiles>> sets_;
};

}  // namespace trace
