// Widths of what a trace pane shows, as the pane's font lays them out.
//
// Qt's text layout sums per-glyph advances in fixed point (1/64 pixel) and wraps a paragraph
// greedily at break opportunities. The traces are made of a few hundred distinct tokens (a
// byte's decimal or hex text), so each token is laid out once here, and a line of them is
// measured by adding integers. Text other than traces (labels, what the operator typed) is
// measured by runs between break opportunities, through the same shaping a layout uses.
// UI thread only.
#pragma once

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QTextLine>
#include <array>
#include <cstdint>
#include <vector>

#include "trace/trace_text.h"

namespace trace {

// A width in 1/64 pixel, Qt's fixed-point unit for text.
using Fixed = std::int64_t;

inline Fixed toFixed(qreal pixels) {
    // As Qt's own conversion: truncated, not rounded.
    return static_cast<Fixed>(pixels * 64.0);
}
inline qreal toPixels(Fixed fixed) {
    return static_cast<qreal>(fixed) / 64.0;
}

struct TokenMetric {
    Fixed lead = 0;   // the leading blank (hex traces)
    Fixed word = 0;   // digits, or "0x" and the hex digits
    Fixed trail = 0;  // the trailing blanks (decimal traces)
    Fixed nrb = 0;    // how far the word's last glyph reaches past its advance (>= 0)
    // x of every character boundary inside the token, from its start: x[0] = 0.
    std::array<Fixed, 6> x{};
    // The glyph each character is drawn with, and where, from the token's start.
    std::array<quint32, 5> glyph{};
    std::array<qreal, 5> glyphX{};
};

// How far a laid-out line moves the next one down, as Qt's plain text document stacks its
// lines.
qreal stackedHeight(const QTextLine& line);

// Lays out all of `layout`'s text as one line `width` wide that never wraps, as the pane's
// document lays out its lines: leading included, at the origin. Enable the layout's cache
// before, if its glyphs are to be kept.
QTextLine layOutOneLine(QTextLayout& layout, qreal width);

class TraceMetrics {
  public:
    explicit TraceMetrics(const QFont& font);

    const QFont& font() const { return font_; }
    const TokenMetric& token(PieceKind kind, std::uint8_t b) const {
        return kind == PieceKind::Decimal ? decimal_[b] : hex_[b];
    }
    // The font's smallest right bearing as a positive amount (Qt computes a glyph's bearing
    // only when a line is this close to full).
    Fixed minRightBearing() const { return minRightBearing_; }
    // No token is wider than this, bearing included: lines at least this wide never break
    // inside a token.
    Fixed widestToken() const { return widestToken_; }
    Fixed tabStop() const { return toFixed(80); }

    // Height of a line of traces as lines are stacked, the height of its text (the former is
    // the latter rounded up), and where its baseline lies below its top.
    qreal lineHeight() const { return lineHeight_; }
    qreal textHeight() const { return textHeight_; }
    qreal baseline() const { return baseline_; }

    // Width of a run of text shaped on its own, and the bearing of its last glyph.
    Fixed textWidth(QStringView run) const;
    Fixed negativeRightBearing(QStringView run) const;

    // Whether lines of traces can be drawn glyph by glyph from the tables below, without a
    // text layout: every token's characters map one to one to glyphs of the pane's font.
    bool tokensDrawnDirectly() const { return direct_; }
    const QRawFont& rawFont() const { return rawFont_; }
    // Every glyph the token tables draw with (digits, hex digits, "x").
    const QList<quint32>& tokenGlyphs() const { return tokenGlyphs_; }

  private:
    void measure(PieceKind kind, std::uint8_t b, TokenMetric& m);

    QFont font_;
    std::array<TokenMetric, 256> decimal_{};
    std::array<TokenMetric, 256> hex_{};
    QRawFont rawFont_;
    QList<quint32> tokenGlyphs_;
    bool direct_ = true;
    Fixed minRightBearing_ = 0;
    Fixed widestToken_ = 0;
    qreal lineHeight_ = 0;
    qreal textHeight_ = 0;
    qreal baseline_ = 0;
    mutable QHash<QString, Fixed> widths_;
};

}  // namespace trace
