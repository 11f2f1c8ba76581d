// Paints laid-out lines of a trace text: lines of traces glyph by glyph from the token tables
// (no text, no layout), other lines and lines with a selection through their text layout.
//
// It paints whatever lines it is handed, wherever their y says: the pane hands it the lines in
// view; another view of a TraceText hands it lines of its own. What a view draws over the text
// (a caret, a frame) it draws after. UI thread only.
#pragma once

#include <QPalette>
#include <QRect>
#include <span>

#include "trace/glyph_tiles.h"
#include "trace/trace_layout.h"

class QPainter;

namespace trace {

struct LinesToPaint {
    std::span<const LaidOutLine> lines;
    qreal left = 0;  // where the lines' text starts
    // Characters [selectionStart, selectionEnd) are drawn selected.
    qint64 selectionStart = 0;
    qint64 selectionEnd = 0;
    // Where set, lines of traces on `paper` are copied from tiles (a painter whose pixels are
    // the device's only); else drawn glyph by glyph.
    GlyphTileCache* tiles = nullptr;
    QColor paper;
};

// Paints those of `what.lines` that reach into `area`, in the palette's colours.
void paintLines(QPainter& painter, const TraceLayout& layout, const LinesToPaint& what,
                const QRect& area, const QPalette& palette);

}  // namespace trace
