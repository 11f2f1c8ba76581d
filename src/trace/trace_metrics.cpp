#include "trace/trace_metrics.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace trace {

namespace {

// A laid-out single line, as the pane's document lays its lines out.
struct OneLine {
    explicit OneLine(const QString& text, const QFont& font) : layout(text, font) {
        line = layOutOneLine(layout, 1e6);
    }
    QTextLayout layout;
    // Refers into layout, so the two are kept together.
    QTextLine line;
};

constexpr qsizetype kMaxCachedWidths = 4096;

}  // namespace

qreal stackedHeight(const QTextLine& line) {
    // Negative leading pulls the next line up, rounded toward zero: height 18 with leading -1.5
    // gives 17.
    return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
}

QTextLine layOutOneLine(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    return line;
}

TraceMetrics::TraceMetrics(const QFont& font) : font_(font) {
    const QFontMetricsF fm(font_);
    minRightBearing_ = std::max<Fixed>(0, -toFixed(fm.minRightBearing()));
    const OneLine reference(QStringLiteral("0"), font_);
    lineHeight_ = stackedHeight(reference.line);
    textHeight_ = reference.line.naturalTextRect().height();
    const QList<QGlyphRun> runs = reference.layout.glyphRuns();
    baseline_ = runs.isEmpty() || runs[0].positions().isEmpty() ? reference.line.ascent()
                                                                : runs[0].positions()[0].y();
    if (!runs.isEmpty()) rawFont_ = runs[0].rawFont();
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        measure(PieceKind::Decimal, byte, decimal_[byte]);
        measure(PieceKind::Hex, byte, hex_[byte]);
    }
    for (const auto* table : {&decimal_, &hex_})
        for (const TokenMetric& m : *table)
            for (const quint32 glyph : m.glyph)
                if (glyph != 0 && !tokenGlyphs_.contains(glyph)) tokenGlyphs_.push_back(glyph);
}

void TraceMetrics::measure(PieceKind kind, std::uint8_t b, TokenMetric& m) {
    const TraceToken& token = kind == PieceKind::Decimal ? decimalToken(b) : hexToken(b);
    const OneLine one(token.view().toString(), font_);
    // Runs through token.length itself, since the last boundary is the token's full width.
    for (int i = 0; i <= token.length; ++i) {
        m.x[static_cast<std::size_t>(i)] = toFixed(one.line.cursorToX(i));
    }
    m.lead = m.x[token.lead];
    // For "58  " the lead is 0, the word ends at x[2] and the trail is x[4] - x[2].
    m.word = m.x[token.lead + token.word] - m.lead;
    m.trail = m.x[token.length] - m.x[token.lead + token.word];
    m.nrb = negativeRightBearing(token.view().sliced(token.lead, token.word));
    widestToken_ = std::max(widestToken_, std::max(m.lead + m.word + m.nrb, m.trail));

    const QList<QGlyphRun> runs = one.layout.glyphRuns();
    // A substituted font or merged glyphs in a single token turn direct drawing off for the whole
    // font; the widths stored above still hold.
    if (runs.size() != 1 || runs[0].rawFont() != rawFont_ ||
        runs[0].glyphIndexes().size() != token.length) {
        direct_ = false;
        return;
    }
    for (int i = 0; i < token.length; ++i) {
        m.glyph[static_cast<std::size_t>(i)] = runs[0].glyphIndexes()[i];
        m.glyphX[static_cast<std::size_t>(i)] = runs[0].positions()[i].x();
    }
}

Fixed TraceMetrics::textWidth(QStringView run) const {
    if (run.isEmpty()) return 0;
    const QString key = run.toString();
    const auto it = widths_.constFind(key);
    if (it != widths_.constEnd()) return *it;
    const Fixed width = toFixed(QFontMetricsF(font_).horizontalAdvance(key));
    // Emptied as a whole when full, which bounds memory at the price of measuring again.
    if (widths_.size() >= kMaxCachedWidths) widths_.clear();
    widths_.insert(key, width);
    return width;
}

Fixed TraceMetrics::negativeRightBearing(QStringView run) const {
    if (run.isEmpty()) return 0;
    const QChar last = run.back();
    // Half of a surrogate pair has no bearing of its own to ask for, so it counts as none.
    if (last.isSurrogate()) return 0;
    return std::max<Fixed>(0, -toFixed(QFontMetricsF(font_).rightBearing(last)));
}

}  // namespace trace
