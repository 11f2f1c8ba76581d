// Each received byte's decimal trace, drawn once as an opaque image of its own, so that a
// line of them is painted by copying a few images instead of blending every glyph again.
//
// A receive log at 10 KB/s brings a whole page of new lines every frame; blending each
// digit's glyph onto the background was the larger part of what a frame cost. An image here
// holds one whole token (its digits and its two trailing blanks) as Qt's raster engine draws
// those glyphs onto the pane's background, at the token's sub-pixel position and in the
// destination's own pixel format, so that a copy of it leaves the same pixels as the glyphs
// drawn in place. Only decimal traces qualify: their ink starts at the token's start and
// their trailing blanks keep it clear of the next token, so two images side by side never
// cover each other's ink.
//
// Owned by the pane's metrics (one font); UI thread only.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <cstdint>

namespace trace {

class TraceMetrics;

class TokenImages {
  public:
    // What the images are drawn for: they are made anew whenever one of these changes.
    struct Look {
        QImage::Format format = QImage::Format_Invalid;
        qreal pixelRatio = 1;
        QRgb text = 0;
        QRgb base = 0;
        bool operator==(const Look&) const = default;
    };

    // Images begin this far left of the token, so that no glyph is drawn at the image's very
    // edge (Qt places a glyph at 0 unlike one at any other whole pixel).
    static constexpr int kLeft = 1;

    // The image of byte b's decimal trace for a token that starts `phaseX` and `phaseY` (in
    // 1/64 pixel, 0 to 63) right of and below a whole pixel; it is drawn kLeft pixels left of
    // that pixel. Null when the font's digits do not stay inside a token's box (then the
    // glyphs are drawn).
    const QImage* decimal(const TraceMetrics& metrics, const Look& look, std::uint8_t b, int phaseX,
                          int phaseY);

  private:
    // At most this many images are kept (2 to 3 KB each; some 3000 for every byte at every
    // phase); past it they are made afresh.
    static constexpr qsizetype kMaxImages = 4096;

    bool inkInside(const TraceMetrics& metrics);

    Look look_;
    QHash<std::uint64_t, QImage> images_;
    int inside_ = -1;  // whether the digits' ink stays in the box; -1 until checked
};

}  // namespace trace
