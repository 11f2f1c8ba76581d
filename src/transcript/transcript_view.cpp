#include "transcript/transcript_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <climits>
#include <cmath>
#include "trace/quiet_scroll_bar.h"
#include "transcript/transcript_view_accessible.h"

namespace transcript {
namespace {

constexpr int kMargin = 4;
// The pause appended() keeps between scheduled frames; updateNow() does not wait for it.
constexpr std::chrono::milliseconds kFrame{50};

}  // namespace

TranscriptView::TranscriptView(const Transcript& transcript, QWidget* parent)
    : QAbstractScrollArea(parent), transcript_(transcript) {
    // Before anything asks for the view's interface: Qt keeps the first one made.
    TranscriptViewAccessible::install();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Transcript"));
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    // Rows wrap at the viewport's width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // frame() casts the vertical bar back to this type, so another kind of bar must not be put
    // here.
    setVerticalScrollBar(new trace::QuietScrollBar(Qt::Vertical, this));
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &TranscriptView::frame);
    // Comes last because it measures the font set above and sets the range of the bar installed
    // above.
    relayout();
}

// --- layout --------------------------------------------------------------------------------

int TranscriptView::rowHeight() const {
    return rowHeight_;
}

// Counts whole rows only; a row cut off at the bottom is left out. At least 1, even in a viewport
// lower than a row. It divides by rowHeight_, so relayout() must have run.
int TranscriptView::rowsPerPage() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

LineFormat TranscriptView::format(bool withTime) const {
    LineFormat format;
    format.receivedInHex = hex_;
    format.withTime = withTime;
    return format;
}

qreal TranscriptView::leadWidth(const LineParts& shape) const {
    // Measured once per mark and label. Lines of the same command share their label's text,
    // so a run of them is answered by the last one's without a look-up.
    const LeadKey key{shape.mark.utf16(), shape.label};
    if (lastLead_.first.first == key.first && lastLead_.first.second.size() == key.second.size() &&
        lastLead_.first.second.constData() == key.second.constData())
        return lastLead_.second;
    auto known = leadWidths_.constFind(key);
    if (known == leadWidths_.constEnd()) {
        LineParts timed = shape;
        timed.time = sampleTime_;
        known = leadWidths_.insert(key, QFontMetricsF(font()).horizontalAdvance(timed.lead()));
    }
    lastLead_ = {key, *known};
    return *known;
}

qreal TranscriptView::hangingWidth(const LineParts& shape) const {
    for (const auto& [mark, width] : hangingWidths_)
        if (mark.utf16() == shape.mark.utf16()) return width;
    LineParts timed = shape;
    timed.time = sampleTime_;
    const qreal width = QFontMetricsF(font()).horizontalAdvance(timed.hangingLead());
    hangingWidths_.emplace_back(shape.mark, width);
    return width;
}

TranscriptView::Cells TranscriptView::cellsOf(const LineParts& shape) const {
    Cells cells;
    const bool hex = shape.bytes.hex;
    cells.width = cellWidth(hex);
    const qreal right = viewport()->width() - kMargin;
    cells.indent = kMargin + hangingWidth(shape);
    // Without a label the lead is the hanging one.
    cells.start = shape.label.isEmpty() ? cells.indent : kMargin + leadWidth(shape);
    cells.first = std::max(0, static_cast<int>((right - cells.start) / cells.width));
    cells.perRow = std::max(1, static_cast<int>((right - cells.indent) / cells.width));
    if (const qsizetype tail = shape.tailSize(); tail > 0) {
        // In the fixed-pitch font, past the last cell whose blank is the tail's first.
        const qreal after = charWidth_ * static_cast<qreal>(tail - kBetweenBytes.size());
        cells.tail = static_cast<int>(std::ceil(after / cells.width));
    }
    return cells;
}

int TranscriptView::rowsOf(const LineParts& shape, const Cells& cells) {
    if (shape.bytes.count == 0) return 1;
    const std::int64_t total = static_cast<std::int64_t>(shape.bytes.count) + cells.tail;
    if (total <= cells.first) return 1;
    return static_cast<int>(1 + (total - cells.first + cells.perRow - 1) / cells.perRow);
}

int TranscriptView::rowsOf(std::int64_t line) const {
    const auto index = static_cast<std::size_t>(line);
    // A line without bytes is one row whatever it says: no need to make its parts.
    if (transcript_.event(index).count == 0) return 1;
    const LineParts shape = transcript_.parts(index, format(false));
    return rowsOf(shape, cellsOf(shape));
}

// Measures only the lines added since the last call; laidOut_ is how many are done. Rather than a
// row number for every line, groupRows_ keeps one for every kGroup lines, and the lookups count on
// from there.
void TranscriptView::extendIndex() {
    for (; laidOut_ < transcript_.size(); ++laidOut_) {
        // Pushed before the line's own rows are added, so the entry is the first row of the group.
        if (laidOut_ % kGroup == 0) groupRows_.push_back(totalRows_);
        totalRows_ += static_cast<std::uint64_t>(rowsOf(static_cast<std::int64_t>(laidOut_)));
    }
}

void TranscriptView::relayout() {
    const QFontMetricsF metrics(font());
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    sampleTime_ = transcript_.timeText(0, false);
    rowHeight_ = static_cast<int>(std::ceil(metrics.lineSpacing()));
    ascent_ = QFontMetrics(font()).ascent();
    rawFont_ = QRawFont::fromFont(font());
    tiles_.clear();
    const QList<quint32> glyphs =
        rawFont_.glyphIndexesForString(QStringLiteral("0123456789ABCDEF"));
    glyphsUsable_ = rawFont_.isValid() && glyphs.size() == 16 && !glyphs.contains(0u);
    for (qsizetype i = 0; i < glyphs.size() && i < 16; ++i)
        digitGlyphs_[static_cast<std::size_t>(i)] = glyphs[i];
    tileGlyphs_ = glyphs;
    leadWidths_.clear();
    lastLead_ = {};
    hangingWidths_.clear();
    const std::int64_t topLine = laidOut_ > 0 ? lineAtRow(top_) : -1;
    groupRows_.clear();
    laidOut_ = 0;
    totalRows_ = 0;
    extendIndex();
    updateScrollRange();
    if (following_)
        scrollToRow(totalRows_);
    else if (topLine >= 0)
        scrollToRow(firstRowOf(topLine));
    viewport()->update();
}

std::uint64_t TranscriptView::rowCount() const {
    return totalRows_;
}

// Starts from the group's first row and adds the rows of the lines before this one, so fewer than
// kGroup lines are measured however long the transcript is.
std::uint64_t TranscriptView::firstRowOf(std::int64_t line) const {
    const auto g = static_cast<std::size_t>(line) / kGroup;
    if (g >= groupRows_.size()) return totalRows_;
    std::uint64_t row = groupRows_[g];
    for (auto i = static_cast<std::int64_t>(g * kGroup); i < line; ++i)
        row += static_cast<std::uint64_t>(rowsOf(i));
    return row;
}

// The inverse of firstRowOf(): finds the line that covers a row. A row past the end gives the last
// line, an empty index -1.
std::int64_t TranscriptView::lineAtRow(std::uint64_t row) const {
    if (laidOut_ == 0) return -1;
    if (row >= totalRows_) return static_cast<std::int64_t>(laidOut_) - 1;
    // Finds the first group that starts after the row; the one before it holds the row. With
    // groups starting at 0, 70 and 150, row 100 finds 150 and steps back to 70. The first group
    // starts at row 0, so there is always one to step back to.
    const auto after = std::upper_bound(groupRows_.begin(), groupRows_.end(), row);
    const auto g = static_cast<std::size_t>(after - groupRows_.begin()) - 1;
    auto line = static_cast<std::int64_t>(g * kGroup);
    std::uint64_t at = groupRows_[g];
    for (;;) {
        const auto rows = static_cast<std::uint64_t>(rowsOf(line));
        if (at + rows > row || line + 1 >= static_cast<std::int64_t>(laidOut_)) return line;
        at += rows;
        ++line;
    }
}

// --- scrolling -----------------------------------------------------------------------------

std::uint64_t TranscriptView::topRow() const {
    return top_;
}

// The bar's maximum is the last top row that still fills a page: 1000 rows at 40 a page give 960.
// Signals are blocked because a new range can change the bar's value, which would otherwise reach
// scrollContentsBy() and move the view.
void TranscriptView::updateScrollRange() {
    const std::uint64_t page = static_cast<std::uint64_t>(rowsPerPage());
    const std::uint64_t max = totalRows_ > page ? totalRows_ - page : 0;
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);
    bar->setRange(0, static_cast<int>(std::min<std::uint64_t>(max, INT_MAX)));
    bar->setPageStep(static_cast<int>(page));
    bar->setSingleStep(1);
}

void TranscriptView::scrollToRow(std::uint64_t row) {
    // The range must be current first, or setValue() would cut the row down to an old maximum.
    updateScrollRange();
    const std::uint64_t page = static_cast<std::uint64_t>(rowsPerPage());
    const std::uint64_t max = totalRows_ > page ? totalRows_ - page : 0;
    row = std::min(row, max);
    if (row != static_cast<std::uint64_t>(verticalScrollBar()->value()))
        verticalScrollBar()->setValue(static_cast<int>(std::min<std::uint64_t>(row, INT_MAX)));
    // setValue() has already set top_ through scrollContentsBy(), but only as far as an int
    // reaches; the exact row is put in here.
    top_ = row;
    // Reaching the last top row turns following on, and going to any other row turns it off.
    following_ = row == max;
}

void TranscriptView::scrollContentsBy(int, int) {
    const std::uint64_t page = static_cast<std::uint64_t>(rowsPerPage());
    const std::uint64_t max = totalRows_ > page ? totalRows_ - page : 0;
    following_ = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    // At the bar's end is at the end, whatever the bar (left alone while it looked the same)
    // still counts.
    const std::uint64_t top =
        following_ ? max : static_cast<std::uint64_t>(verticalScrollBar()->value());
    // The distance is taken from top_, not from the arguments, because frame() may have moved top_
    // without touching the bar. Going from row 100 to 103 gives -3: the picture moves up three
    // rows.
    const auto dy = static_cast<std::int64_t>(top_) - static_cast<std::int64_t>(top);
    top_ = top;
    // Rows that stay in view are moved, not painted again.
    if (std::abs(dy) < rowsPerPage())
        viewport()->scroll(0, static_cast<int>(dy) * rowHeight_);
    else
        viewport()->update();
}

// Scrolls no further than needed: a line above the page becomes the top, one below it ends at the
// bottom. With 40 rows a page and the top at 0, a line on rows 50 to 52 has last = 53 and scrolls
// to row 13.
void TranscriptView::ensureVisible(std::int64_t line) {
    if (line < 0) return;
    const std::uint64_t first = firstRowOf(line);
    const std::uint64_t last = first + static_cast<std::uint64_t>(rowsOf(line));
    const auto page = static_cast<std::uint64_t>(rowsPerPage());
    if (first < top_)
        scrollToRow(first);
    else if (last > top_ + page)
        scrollToRow(last > page ? last - page : 0);
}

// --- appends and frames --------------------------------------------------------------------

// An append a frame's time after the last frame is shown as soon as the event loop is free,
// with whatever else the same pass brings (the logs' frame); one sooner waits, but for a
// second frame's time: a stream hands the next append over before then, and the frame goes
// with it, so that the view wakes the program no more often than the stream does.
void TranscriptView::appended() {
    const auto since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kFrame.count();
    if (since >= kFrame.count()) {
        if (!frameTimer_.isActive() || frameTimer_.remainingTime() > 0) frameTimer_.start(0);
        return;
    }
    if (!frameTimer_.isActive()) frameTimer_.start(static_cast<int>(2 * kFrame.count() - since));
}

void TranscriptView::cleared() {
    // A copy of lines that are gone is given up.
    delete copy_.data();
    frameTimer_.stop();
    current_ = anchor_ = -1;
    top_ = 0;
    following_ = true;
    relayout();
}

void TranscriptView::updateNow() {
    // The frame below takes in whatever the pending one was for.
    frameTimer_.stop();
    frame();
}

void TranscriptView::frame() {
    sinceFrame_.restart();
    const std::uint64_t before = totalRows_;
    extendIndex();
    if (totalRows_ == before) return;
    const auto page = static_cast<std::uint64_t>(rowsPerPage());
    const std::uint64_t max = totalRows_ > page ? totalRows_ - page : 0;
    const auto clamp = [](std::uint64_t v) {
        return static_cast<int>(std::min<std::uint64_t>(v, INT_MAX));
    };
    auto* bar = static_cast<trace::QuietScrollBar*>(verticalScrollBar());
    // The bar is left alone while it would look the same: a growing transcript moves its
    // slider by a pixel only now and then.
    const int barValue = following_ ? clamp(max) : bar->value();
    if (!bar->looksTheSameWith(clamp(max), barValue, static_cast<int>(page))) {
        // Keeps the new value from reaching scrollContentsBy(); the view is moved below, whether
        // or not the bar was touched.
        const QSignalBlocker quiet(bar);
        bar->setRange(0, clamp(max));
        bar->setPageStep(static_cast<int>(page));
        bar->setValue(barValue);
        bar->update();
    }
    // With 40 rows a page, growing from 1000 rows to 1003 takes the top from 960 to 963: the
    // picture moves up three rows.
    if (following_ && max > top_) {
        const std::uint64_t by = max - top_;
        top_ = max;
        if (by < page)
            viewport()->scroll(0, -static_cast<int>(by) * rowHeight_);
        else
            viewport()->update();
    }
    // Repaints from the first new row down, and only if that row is in view. In the same example y
    // is 1000 - 963 = 37 rows, so the last three are painted. For a reader further up, rows added
    // below the page cost no painting.
    if (before < top_ + page) {
        const int y = before > top_ ? static_cast<int>(before - top_) * rowHeight_ : 0;
        viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
    }
}

void TranscriptView::setReceivedInHex(bool hex) {
    // Decimal and hex cells differ in width, so a real change wraps received lines anew and needs
    // a full relayout; setting the same value again must not cost one.
    if (hex == hex_) return;
    hex_ = hex;
    relayout();
}

// --- painting ------------------------------------------------------------------------------

QString TranscriptView::cellText(const ByteRun& run) const {
    QString text;
    const qsizetype column = widestToken(run.hex);
    transcript_.forEachSpan(run.first, run.count, [&](const std::uint8_t* data, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            const ByteToken token = byteToken(data[k], run.hex);
            text += QString(column - token.size, QChar(u' '));
            text += token.view();
            text += kBetweenBytes;
        }
    });
    return text;
}

void TranscriptView::drawCells(QPainter& painter, const Run& run, QColor paper, int top,
                               qreal baseline) const {
    if (run.bytes.count == 0) return;
    if (!glyphsUsable_) {
        // A font without those glyphs of its own: shaped text, as any label is drawn.
        painter.drawText(QPointF(run.x, baseline), cellText(run.bytes));
        return;
    }
    // Tiles are pixels: only where a pixel of theirs is one of the window's.
    if (!tiled_ || painter.deviceTransform().type() > QTransform::TxTranslate ||
        viewport()->devicePixelRatio() != 1) {
        drawCellsAsGlyphs(painter, run, baseline);
        return;
    }
    trace::GlyphTiles& tiles =
        tiles_.tiles(rawFont_, tileGlyphs_, painter.pen().color(), paper, rowHeight_, ascent_);
    // The row's image starts a pixel before the first cell for its antialiased edge.
    const int origin = static_cast<int>(std::floor(run.x)) - 1;
    const qreal end = run.x + static_cast<qreal>(run.bytes.count) * cellWidth(run.bytes.hex);
    tiles.beginRow(static_cast<int>(std::ceil(end)) + 1 - origin);
    const bool shown =
        forEachCellGlyph(run, [&](qreal x, quint32 glyph) { return tiles.put(x - origin, glyph); });
    if (shown)
        tiles.drawRow(painter, origin, top);
    else
        drawCellsAsGlyphs(painter, run, baseline);
}

void TranscriptView::drawCellsAsGlyphs(QPainter& painter, const Run& run, qreal baseline) const {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    const qsizetype most = static_cast<qsizetype>(run.bytes.count) * widestToken(run.bytes.hex);
    glyphs.reserve(most);
    positions.reserve(most);
    forEachCellGlyph(run, [&](qreal x, quint32 glyph) {
        glyphs.push_back(glyph);
        positions.push_back(QPointF(x, baseline));
        return true;
    });
    QGlyphRun glyphRun;
    glyphRun.setRawFont(rawFont_);
    glyphRun.setGlyphIndexes(glyphs);
    glyphRun.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), glyphRun);
}

qreal TranscriptView::cellWidth(bool hex) const {
    return charWidth_ * static_cast<qreal>(widestToken(hex) + kBetweenBytes.size());
}

bool TranscriptView::forEachCellGlyph(const Run& run,
                                      const std::function<bool(qreal, quint32)>& glyph) const {
    const bool hex = run.bytes.hex;
    const qsizetype column = widestToken(hex);
    const qreal cell = cellWidth(hex);
    std::size_t k = 0;
    bool going = true;
    transcript_.forEachSpan(
        run.bytes.first, run.bytes.count, [&](const std::uint8_t* data, std::size_t n) {
            for (std::size_t j = 0; j < n && going; ++j, ++k) {
                const ByteToken token = byteToken(data[j], hex);
                // Right-aligned in its column.
                const qreal x = run.x + static_cast<qreal>(k) * cell +
                                static_cast<qreal>(column - token.size) * charWidth_;
                for (qsizetype c = 0; c < token.size && going; ++c) {
                    const char16_t ch = token.chars[c];
                    going = glyph(x + static_cast<qreal>(c) * charWidth_,
                                  digitGlyphs_[static_cast<std::size_t>(
                                      ch <= u'9' ? ch - u'0' : ch - u'A' + 10)]);
                }
            }
        });
    return going;
}

QColor TranscriptView::inkOf(const Event& e, bool selected) const {
    const QPalette& pal = palette();
    // Comes before the kinds, since the text then stands on the highlight colour.
    if (selected) return pal.color(QPalette::HighlightedText);
    if (e.kind == EventKind::Command) return pal.color(QPalette::Link);
    if (e.kind == EventKind::Failed) return {0xB0, 0x00, 0x20};
    return pal.color(QPalette::Text);
}

ByteRun TranscriptView::bytesOfRow(const ByteRun& all, const Cells& cells, int row) {
    const auto first = static_cast<std::size_t>(cells.first);
    const auto perRow = static_cast<std::size_t>(cells.perRow);
    ByteRun run = all;
    const std::size_t from = row == 0 ? 0 : first + static_cast<std::size_t>(row - 1) * perRow;
    const std::size_t wanted = row == 0 ? first : perRow;
    run.first = all.first + from;
    run.count = from < all.count
                    ? static_cast<std::uint32_t>(std::min<std::size_t>(all.count - from, wanted))
                    : 0;
    return run;
}

std::vector<TranscriptView::Run> TranscriptView::runsOf(const LineParts& parts, const Cells& cells,
                                                        int row, int rows) const {
    std::vector<Run> runs;
    if (row == 0) {
        // A line without bytes is one row: what does not fit is in its tooltip.
        const QString lead = parts.lead();
        runs.push_back({Run::Part::Lead,
                        kMargin,
                        parts.bytes.count == 0
                            ? QFontMetrics(font()).elidedText(lead, Qt::ElideRight,
                                                              viewport()->width() - 2 * kMargin)
                            : lead,
                        {}});
    }
    if (parts.bytes.count == 0) return runs;
    const ByteRun bytes = bytesOfRow(parts.bytes, cells, row);
    const qreal x = row == 0 ? cells.start : cells.indent;
    if (bytes.count > 0) runs.push_back({Run::Part::Bytes, x, {}, bytes});
    const QString tail = parts.tail();
    if (row == rows - 1 && !tail.isEmpty()) {
        // Right after the bytes: the last cell's blank is the first of the tail's.
        const qreal end = x + static_cast<qreal>(bytes.count) * cells.width -
                          charWidth_ * static_cast<qreal>(kBetweenBytes.size());
        runs.push_back({Run::Part::Tail, end, tail, {}});
    }
    return runs;
}

std::vector<TranscriptView::Run> TranscriptView::paintedRow(std::int64_t line, int row) const {
    const auto index = static_cast<std::size_t>(line);
    const LineParts parts = transcript_.parts(index, format(true));
    LineParts shape = parts;
    shape.time.clear();
    const Cells cells = cellsOf(shape);
    std::vector<Run> runs = runsOf(parts, cells, row, rowsOf(shape, cells));
    for (Run& run : runs)
        if (run.part == Run::Part::Bytes) run.text = cellText(run.bytes);
    return runs;
}

void TranscriptView::paintLine(QPainter& painter, std::int64_t line, int firstRow, int y) const {
    const auto index = static_cast<std::size_t>(line);
    const Event& e = transcript_.event(index);
    const LineParts parts = transcript_.parts(index, format(true));
    LineParts shape = parts;
    shape.time.clear();
    const Cells cells = cellsOf(shape);
    const int rows = rowsOf(shape, cells);
    const int width = viewport()->width();
    const bool selected =
        current_ >= 0 && line >= std::min(anchor_, current_) && line <= std::max(anchor_, current_);
    if (selected)
        painter.fillRect(0, y, width, (rows - firstRow) * rowHeight_,
                         palette().brush(QPalette::Highlight));
    painter.setPen(inkOf(e, selected));
    const QColor paper = selected ? palette().color(QPalette::Highlight)
                                  : viewport()->palette().color(viewport()->backgroundRole());
    const int ascent = ascent_;
    for (int row = firstRow; row < rows && y < viewport()->height(); ++row, y += rowHeight_) {
        const qreal baseline = y + ascent;
        for (const Run& run : runsOf(parts, cells, row, rows)) {
            if (run.part == Run::Part::Bytes)
                drawCells(painter, run, paper, y, baseline);
            else
                painter.drawText(QPointF(run.x, baseline), run.text);
        }
    }
}

// Paints only the lines that touch the area asked for, which after a scroll can be just the strip
// laid bare.
void TranscriptView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    if (laidOut_ == 0) return;
    const QRect area = event->rect();
    const std::uint64_t firstRow = top_ + static_cast<std::uint64_t>(area.top() / rowHeight_);
    std::int64_t line = lineAtRow(firstRow);
    if (line < 0) return;
    // The area may begin inside a line: row 100 in a line that starts at row 98 gives 2. Only the
    // first line painted can start part way.
    int rowInLine = static_cast<int>(firstRow - firstRowOf(line));
    int y = static_cast<int>(firstRow - top_) * rowHeight_;
    while (y < area.bottom() + 1 && line < static_cast<std::int64_t>(laidOut_)) {
        paintLine(painter, line, rowInLine, y);
        if (line == current_ && hasFocus()) {
            const int rows = rowsOf(line) - rowInLine;
            painter.setPen(palette().color(QPalette::Text));
            painter.drawRect(QRect(0, y, viewport()->width() - 1, rows * rowHeight_ - 1));
        }
        y += (rowsOf(line) - rowInLine) * rowHeight_;
        rowInLine = 0;
        ++line;
    }
}

void TranscriptView::resizeEvent(QResizeEvent* event) {
    // Any new size lays out again: the width decides the wrap, the height the rows in a page.
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void TranscriptView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
    if (event->type() == QEvent::PaletteChange) tiles_.clear();
}

void TranscriptView::setTiled(bool tiled) {
    tiled_ = tiled;
    viewport()->update();
}

// --- selection, copy, find -----------------------------------------------------------------

void TranscriptView::setCurrentLine(std::int64_t line, bool keepAnchor) {
    // Lines added since the last frame are measured now, so that the newest one can be reached.
    extendIndex();
    if (laidOut_ == 0) return;
    // Callers may step past either end, as the Up and Down keys do; the line stops at the first or
    // the last.
    line = std::clamp<std::int64_t>(line, 0, static_cast<std::int64_t>(laidOut_) - 1);
    current_ = line;
    // Keeping the anchor stretches the selection to the new line; otherwise it shrinks to that
    // line alone. Both are set here, so a current line never comes without an anchor.
    if (!keepAnchor || anchor_ < 0) anchor_ = line;
    // ensureVisible() sets the range only if it scrolls, and the lines measured above may have
    // changed it.
    updateScrollRange();
    ensureVisible(line);
    viewport()->update();
    emit currentLineChanged(line);
    if (QAccessible::isActive()) {
        // The line under the caret changed: a screen reader reads it again.
        QAccessibleTextCursorEvent moved(this, 0);
        QAccessible::updateAccessibility(&moved);
        QAccessibleValueChangeEvent change(this, currentLineText());
        QAccessible::updateAccessibility(&change);
    }
}

QString TranscriptView::currentLineText() const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= transcript_.size()) return {};
    return transcript_.line(static_cast<std::size_t>(current_), textFormat());
}

void TranscriptView::selectAll() {
    extendIndex();
    if (laidOut_ == 0) return;
    // Unlike a move of the current line, this leaves the view where it is.
    anchor_ = 0;
    current_ = static_cast<std::int64_t>(laidOut_) - 1;
    viewport()->update();
}

QString TranscriptView::selectedText() const {
    if (current_ < 0) return {};
    return *linesText(transcript_, static_cast<std::size_t>(std::min(anchor_, current_)),
                      static_cast<std::size_t>(std::max(anchor_, current_)), textFormat());
}

void TranscriptView::copy() {
    if (current_ < 0) return;
    const std::int64_t first = std::min(anchor_, current_);
    const std::int64_t last = std::max(anchor_, current_);
    delete copy_.data();  // superseded
    if (last - first < kCopyAtOnce) {
        QApplication::clipboard()->setText(selectedText());
        emit copyFinished();
        return;
    }
    const QString task = tr("Copying the transcript");
    LineJob* job = LineJob::copy(transcript_.snapshot(), static_cast<std::size_t>(first),
                                 static_cast<std::size_t>(last), textFormat(), this);
    copy_ = job;
    connect(job, &LineJob::progress, this,
            [this, task](int percent) { emit backgroundTaskProgress(task, percent); });
    connect(job, &LineJob::copied, this, [this, job, task](const QString& text) {
        QApplication::clipboard()->setText(text);
        job->deleteLater();
        copy_ = nullptr;
        emit backgroundTaskFinished(task);
        emit copyFinished();
    });
    emit backgroundTaskProgress(task, 0);
}

std::int64_t TranscriptView::find(const QString& needle, std::int64_t from, bool backwards) const {
    return *findLine(transcript_, needle, from, backwards, textFormat());
}

// --- input ---------------------------------------------------------------------------------

bool TranscriptView::event(QEvent* event) {
    // Accepting the override makes Qt deliver these keys to keyPressEvent() instead of firing a
    // shortcut of the window on the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TranscriptView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const std::int64_t last = static_cast<std::int64_t>(transcript_.size()) - 1;
    // Without a current line, the keys start from the last one.
    const std::int64_t at = current_ < 0 ? last : current_;
    // One row less than a page, so a row of the old page stays in view.
    const int page = std::max(1, rowsPerPage() - 1);
    switch (event->key()) {
        case Qt::Key_Up:
            return setCurrentLine(at - 1, shift);
        case Qt::Key_Down:
            return setCurrentLine(at + 1, shift);
        case Qt::Key_PageUp:
            // Pages are counted in rows, then turned back into a line: from first row 100 with a
            // step of 39, the line at row 61. The comparison keeps the unsigned difference from
            // going below 0.
            return setCurrentLine(lineAtRow(firstRowOf(at) > static_cast<std::uint64_t>(page)
                                                ? firstRowOf(at) - static_cast<std::uint64_t>(page)
                                                : 0),
                                  shift);
        case Qt::Key_PageDown:
            // May point past the last row; lineAtRow() then gives the last line.
            return setCurrentLine(lineAtRow(firstRowOf(at) + static_cast<std::uint64_t>(page)),
                                  shift);
        case Qt::Key_Home:
            return setCurrentLine(0, shift);
        case Qt::Key_End:
            return setCurrentLine(last, shift);
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

// A point above the viewport counts as its first row, one below the last row as the last line;
// with nothing laid out the result is -1.
std::int64_t TranscriptView::lineAt(const QPoint& point) const {
    const std::uint64_t row =
        top_ + static_cast<std::uint64_t>(std::max(0, point.y()) / rowHeight_);
    return row < totalRows_ ? lineAtRow(row) : static_cast<std::int64_t>(laidOut_) - 1;
}

void TranscriptView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    dragging_ = true;
    setCurrentLine(lineAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event) {
    // Keeps the anchor set by the press. Dragging beyond an edge at the bottom reaches lines out
    // of view, and setCurrentLine() scrolls to them.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        setCurrentLine(lineAt(event->position().toPoint()), true);
}

bool TranscriptView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) dragging_ = false;
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::int64_t line = lineAt(help->pos());
        if (line >= 0) {
            const QString tip = transcript_.parts(static_cast<std::size_t>(line)).lead();
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TranscriptView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The frame round the current line is drawn only with focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void TranscriptView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace transcript
