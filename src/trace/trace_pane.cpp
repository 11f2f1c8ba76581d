// The pane's content, its lines, the frame that shows appends, and painting. Editing, the
// mouse, the keyboard and the background tasks are in trace_pane_editing.cpp.
#include "trace/trace_pane.h"

#include <QAccessible>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "trace/quiet_scroll_bar.h"
#include "trace/save_dialogs.h"
#include "trace/trace_export.h"
#include "trace/trace_pane_accessible.h"

namespace trace {

namespace {

// The document margin of Qt's plain text edit: text starts this far from the viewport's
// edges, and the first line this far from its top.
constexpr int kMargin = 4;
// One frame: appends that arrive within it are shown together.
constexpr int kFrameMs = 16;
// Laid-out lines kept for painting, caret and hit tests (lines of text, and lines with a
// selection or the caret).
constexpr std::size_t kCachedLayouts = 96;

}  // namespace

TracePane::TracePane(QWidget* parent) : QAbstractScrollArea(parent) {
    installTracePaneAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    bar_ = new QuietScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar_);
    // A scroll bar that comes and goes would change the width lines are wrapped at.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar_->setSingleStep(1);
    // Whatever moves the bar (the operator, the wheel, the keyboard) moves the view.
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        top_ = value;
        following_ = value >= bar_->maximum();
    });
    // While the view follows the end the bar may lag behind by less than a pixel's worth of
    // lines. Whatever moves it (the wheel, an arrow, a click, a drag) moves from the true
    // range: the bar is brought up to date first and the move made from there.
    connect(bar_, &QScrollBar::sliderPressed, this, [this] { updateScrollRange(true); });
    connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        const int step = bar_->sliderPosition() - bar_->value();
        updateScrollRange(true);
        const int target = action == QAbstractSlider::SliderToMaximum   ? bar_->maximum()
                           : action == QAbstractSlider::SliderToMinimum ? bar_->minimum()
                                                                        : bar_->value() + step;
        bar_->setSliderPosition(std::clamp(target, bar_->minimum(), bar_->maximum()));
    });
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TracePane::frame);
    layouts_.resize(kCachedLayouts);
    relayout();
}

TracePane::~TracePane() = default;

// --- content -------------------------------------------------------------------------------

void TracePane::appendDecimal(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    const qint64 from = text_.size();
    text_.appendDecimal(data, n);
    appended(from);
}

void TracePane::appendHex(std::uint8_t value) {
    const qint64 from = text_.size();
    text_.appendHex(value);
    appended(from);
}

void TracePane::appendAtEnd(const QString& text) {
    if (text.isEmpty()) return;
    const qint64 from = text_.size();
    text_.appendText(text);
    appended(from);
}

void TracePane::appendLine(const QString& line) {
    if (text_.isEmpty() || text_.isLineBreak(text_.size() - 1)) {
        appendAtEnd(line + QLatin1Char('\n'));
    } else {
        appendAtEnd(QLatin1Char('\n') + line);
    }
}

void TracePane::clearText() {
    if (text_.isEmpty()) return;
    if (QAccessible::isActive()) {
        // Whatever was appended and not yet told is told first, so lengths agree.
        frame();
        tellRemoved(0, text_.size());
    }
    text_.clear();
    const qint64 oldPosition = position_, oldAnchor = anchor_;
    anchor_ = position_ = 0;
    insertedFrom_ = -1;
    relayout();
    caretMoved(oldPosition, oldAnchor);
}

// The caret and the selection keep their places: they lie before what was appended.
void TracePane::appended(qint64 from) {
    shownValid_ = false;
    if (insertedFrom_ < 0) insertedFrom_ = from;
    dirtyFrom_ = dirtyFrom_ < 0 ? from : std::min(dirtyFrom_, from);
    scheduleFrame();
}

// An accessibility client is told what [from, to) held; a stretch too long to hand over only
// makes it read the text again.
void TracePane::tellRemoved(qint64 from, qint64 to) {
    const QString old =
        to - from <= TracePaneAccessible::kAccessibleSpan ? text_.text(from, to) : QString();
    if (old.isEmpty()) {
        QAccessibleEvent event(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextRemoveEvent event(this, static_cast<int>(from), old);
        QAccessible::updateAccessibility(&event);
    }
}

qint64 TracePane::replace(qint64 from, qint64 to, const QString& with) {
    if (QAccessible::isActive()) {
        // Whatever was appended and not yet told is told first, so positions agree.
        frame();
        if (to > from) tellRemoved(from, to);
    }
    const qint64 inserted = text_.replace(from, to, with);
    index_.replaced(from, to - from, inserted);
    shownValid_ = false;
    if (QAccessible::isActive() && inserted > 0) {
        QAccessibleTextInsertEvent event(
            this, static_cast<int>(from),
            text_.text(from,
                       from + std::min<qint64>(inserted, TracePaneAccessible::kAccessibleSpan)));
        QAccessible::updateAccessibility(&event);
    }
    for (CachedLayout& c : layouts_) c = CachedLayout{};
    if (insertedFrom_ >= to) {
        insertedFrom_ += inserted - (to - from);
    } else if (insertedFrom_ > from) {
        insertedFrom_ = from + inserted;
    }
    dirtyFrom_ = 0;  // lines before the edit may change too; repaint the view
    scheduleFrame();
    return inserted;
}

// The first change after a quiet frame is shown as soon as the event loop is free (so that
// everything appended by the same burst of events is still shown together); later ones wait
// for the rest of the frame.
void TracePane::scheduleFrame() {
    if (frameTimer_.isActive()) return;
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kFrameMs;
    frameTimer_.start(static_cast<int>(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

void TracePane::updateNow() {
    frameTimer_.stop();
    frame();
    updateScrollRange(true);
}

// Shows whatever changed since the last frame: the scroll range once, the view following
// the end if it was there, and a repaint of the lines that changed if they are in view.
void TracePane::frame() {
    frameTimer_.stop();
    sinceFrame_.start();
    const qint64 before = top_;
    updateScrollRange(false);
    // A scroll repaints the whole view by itself.
    if (dirtyFrom_ >= 0 && top_ == before) {
        for (const ShownLine& line : shownLines()) {
            if (line.end > dirtyFrom_ || line.end >= text_.size()) {
                const QRect area = viewport()->rect();
                const int y = static_cast<int>(line.y);
                viewport()->update(QRect(0, y, area.width(), area.height() - y));
                break;
            }
        }
    }
    dirtyFrom_ = -1;
    if (insertedFrom_ >= 0 && QAccessible::isActive()) {
        constexpr qint64 span = TracePaneAccessible::kAccessibleSpan;
        for (qint64 at = insertedFrom_; at < text_.size(); at += span) {
            QAccessibleTextInsertEvent event(this, static_cast<int>(std::min<qint64>(at, INT_MAX)),
                                             text_.text(at, std::min(text_.size(), at + span)));
            QAccessible::updateAccessibility(&event);
        }
    }
    insertedFrom_ = -1;
}

Fixed TracePane::wrapWidth() const {
    return toFixed(std::max(viewport()->width() - 2 * kMargin, 0));
}

// Font or width changed (or the content was cleared): every line is wrapped afresh, the view
// kept at the text it showed.
void TracePane::relayout() {
    const qint64 topText = index_.isSet() && !text_.isEmpty() ? index_.lineStart(top_) : 0;
    if (!metrics_ || metrics_->font() != font()) metrics_ = std::make_unique<TraceMetrics>(font());
    index_.reset(&text_, metrics_.get(), wrapWidth());
    shownValid_ = false;
    for (CachedLayout& c : layouts_) c = CachedLayout{};
    const bool follow = following_;
    updateScrollRange(true);
    if (!follow) scrollToLine(index_.lineOf(topText));
    viewport()->update();
}

void TracePane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    shownValid_ = false;
    if (wrapWidth() != index_.width()) {
        relayout();
    } else {
        updateScrollRange(true);
    }
}

void TracePane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

// --- lines ---------------------------------------------------------------------------------

qint64 TracePane::lineCount() const {
    return index_.lineCount();
}

qint64 TracePane::lineStart(qint64 line) const {
    return index_.lineStart(line);
}

qint64 TracePane::lineOf(qint64 pos) const {
    return index_.lineOf(std::clamp<qint64>(pos, 0, text_.size()));
}

QString TracePane::lineText(qint64 line) const {
    const qint64 start = index_.lineStart(line);
    const WrappedLine end = index_.lineEnd(start);
    return text_.text(start, end.end - (end.hardBreak ? 1 : 0));
}

qint64 TracePane::firstVisibleLine() const {
    return top_;
}

bool TracePane::tokensOnly(qint64 from, qint64 to) const {
    if (from >= to) return false;
    for (int i = text_.pieceAt(from); i < text_.pieceCount() && text_.piece(i).start < to; ++i) {
        if (text_.kindOf(text_.piece(i)) == PieceKind::Text) return false;
    }
    return true;
}

TracePane::ShownLine TracePane::describeLine(qint64 line, qint64 start, qint64 end) const {
    ShownLine shown;
    shown.line = line;
    shown.start = start;
    shown.end = end;
    shown.textEnd = end > start && text_.isLineBreak(end - 1) ? end - 1 : end;
    shown.tokensOnly = metrics_->tokensDrawnDirectly() && tokensOnly(start, shown.textEnd);
    if (shown.tokensOnly) {
        shown.height = metrics_->lineHeight();
        shown.textHeight = metrics_->textHeight();
    } else {
        const QTextLine laid = layoutOf(start, shown.textEnd).lineAt(0);
        shown.height = stackedHeight(laid);
        shown.textHeight = laid.naturalTextRect().height();
    }
    return shown;
}

// The lines in view, top to bottom, with where each is drawn. As in Qt's plain text edit,
// the first line of the text sits below the document margin; a top line inside a
// paragraph sits where the text of the line above it ends, which can leave that line's last
// pixel row in view.
const std::vector<TracePane::ShownLine>& TracePane::shownLines() const {
    if (shownValid_) return shown_;
    std::vector<ShownLine> lines;
    const qint64 top = firstVisibleLine();
    const int height = viewport()->height();
    const qint64 wanted =
        static_cast<qint64>(height / std::max<qreal>(metrics_->lineHeight(), 1)) + 2;
    const qint64 first = std::max<qint64>(top - 1, 0);
    const std::vector<qint64> starts = index_.lineStarts(first, wanted + 1 + (top - first));
    qreal y = 0;
    for (std::size_t i = 0; i < starts.size() && y < height; ++i) {
        const qint64 end = i + 1 < starts.size() ? starts[i + 1] : index_.lineEnd(starts[i]).end;
        ShownLine line = describeLine(first + static_cast<qint64>(i), starts[i], end);
        if (line.line < top) {
            // The line above the top one: drawn only if its text reaches into the view.
            const bool sameParagraph = !text_.isLineBreak(end - 1);
            y = sameParagraph ? line.height - std::floor(line.textHeight) : 0;
            line.y = y - line.height;
            if (y > 0) lines.push_back(line);
            continue;
        }
        if (line.line == 0) y = kMargin;
        line.y = y;
        y += line.height;
        lines.push_back(line);
    }
    shown_ = std::move(lines);
    shownValid_ = true;
    return shown_;
}

// A line laid out as Qt's document lays out its lines, kept for a while.
QTextLayout& TracePane::layoutOf(qint64 start, qint64 end) const {
    for (CachedLayout& c : layouts_) {
        if (c.layout && c.start == start && c.end == end) return *c.layout;
    }
    CachedLayout& slot = layouts_[nextLayout_];
    nextLayout_ = (nextLayout_ + 1) % layouts_.size();
    slot.start = start;
    slot.end = end;
    slot.layout = std::make_unique<QTextLayout>(text_.text(start, end), font());
    slot.layout->setCacheEnabled(true);
    layOutOneLine(*slot.layout, 1e9);
    return *slot.layout;
}

qreal TracePane::xOf(const ShownLine& line, qint64 pos) const {
    pos = std::clamp(pos, line.start, line.textEnd);
    return layoutOf(line.start, line.textEnd)
        .lineAt(0)
        .cursorToX(static_cast<int>(pos - line.start));
}

qint64 TracePane::positionInLine(const ShownLine& line, qreal x) const {
    const int at = layoutOf(line.start, line.textEnd)
                       .lineAt(0)
                       .xToCursor(x, QTextLine::CursorBetweenCharacters);
    qint64 pos = line.start + at;
    // The blanks a line wraps after belong to it, but the caret never goes past the last of
    // them: that position is the next line's start.
    if (pos == line.end && !text_.isEmpty() && line.end < text_.size()) --pos;
    return std::clamp(pos, line.start, line.textEnd);
}

// How many whole lines fit in the view when it shows the last line: as Qt's plain text edit
// counts them, from the bottom, with the document margin below the last line.
int TracePane::linesPerPage() const {
    const qreal visible = viewport()->height() - kMargin - 1;
    const qint64 count = index_.lineCount();
    const qint64 probe = std::min(
        count, static_cast<qint64>(visible / std::max<qreal>(metrics_->lineHeight(), 1) + 2));
    const std::vector<qint64> starts = index_.lineStarts(count - probe, probe);
    qreal y = kMargin;
    int fit = 0;
    for (qint64 i = static_cast<qint64>(starts.size()) - 1; i >= 0; --i) {
        const qint64 end = i + 1 < static_cast<qint64>(starts.size())
                               ? starts[static_cast<std::size_t>(i) + 1]
                               : index_.lineEnd(starts[static_cast<std::size_t>(i)]).end;
        y += describeLine(count - probe + i, starts[static_cast<std::size_t>(i)], end).height;
        if (y > visible) break;
        ++fit;
    }
    return std::max(fit, 1);
}

// The scroll range follows the lines; the view follows the end if it was there. While it
// follows and the bar would look no different, the bar itself is left alone (exact: set it
// all the same).
void TracePane::updateScrollRange(bool exact) {
    const qint64 count = index_.lineCount();
    const int page = linesPerPage();
    const qint64 max = std::min<qint64>(std::max<qint64>(count - page, 0), INT_MAX);
    if (following_ && !exact && bar_->value() == bar_->maximum() &&
        bar_->looksTheSameWith(static_cast<int>(max), static_cast<int>(max), page)) {
        if (top_ != max) {
            top_ = max;
            shownValid_ = false;
            viewport()->update();
        }
        return;
    }
    const bool follow = following_;
    bar_->setPageStep(page);
    bar_->setRange(0, static_cast<int>(max));
    if (follow) bar_->setValue(bar_->maximum());
    top_ = bar_->value();
    following_ = top_ >= bar_->maximum();
    shownValid_ = false;
}

void TracePane::scrollToLine(qint64 line) {
    updateScrollRange(true);
    bar_->setValue(static_cast<int>(std::clamp<qint64>(line, 0, INT_MAX)));
}

void TracePane::scrollContentsBy(int, int) {
    shownValid_ = false;
    viewport()->update();
}

void TracePane::ensureCursorVisible() {
    updateNow();
    const qint64 line = lineOf(position_);
    const qint64 top = firstVisibleLine();
    const int page = linesPerPage();
    if (line < top) {
        scrollToLine(line);
    } else if (line >= top + page) {
        scrollToLine(line - page + 1);
    }
}

QRect TracePane::cursorRect(qint64 pos) const {
    pos = std::clamp<qint64>(pos, 0, text_.size());
    for (const ShownLine& line : shownLines()) {
        const bool last = line.end == text_.size() && !(line.end > line.textEnd);
        if (pos >= line.start && (pos < line.end || (last && pos == line.end) ||
                                  (pos == line.textEnd && line.textEnd < line.end))) {
            const qreal x = kMargin + xOf(line, pos);
            return QRect(static_cast<int>(x), static_cast<int>(line.y), 1,
                         static_cast<int>(line.height));
        }
    }
    return QRect();
}

qint64 TracePane::positionAt(const QPoint& point) const {
    const std::vector<ShownLine>& lines = shownLines();
    if (lines.empty()) return 0;
    if (point.y() < lines.front().y) return positionInLine(lines.front(), point.x() - kMargin);
    for (const ShownLine& line : lines) {
        if (point.y() < line.y + line.height) return positionInLine(line, point.x() - kMargin);
    }
    return positionInLine(lines.back(), point.x() - kMargin);
}

// --- painting ------------------------------------------------------------------------------

void TracePane::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qint64 selStart = selectionStart(), selEnd = selectionEnd();
    for (const ShownLine& line : shownLines()) {
        if (line.y + line.height <= area.top() || line.y >= area.bottom() + 1) continue;
        const bool selected = selStart < selEnd && selStart < line.end && selEnd > line.start;
        if (line.tokensOnly && !selected) {
            drawTokens(painter, line);
        } else {
            drawLayout(painter, line);
        }
    }
    if (caretShown_ && hasFocus()) {
        const QRect caret = cursorRect();
        if (caret.isValid()) painter.fillRect(caret, palette().color(QPalette::Text));
    }
    if (dropCaret_ >= 0) {
        const QRect caret = cursorRect(dropCaret_);
        if (caret.isValid()) painter.fillRect(caret, palette().color(QPalette::Text));
    }
}

// A line of traces, glyph by glyph from the token tables: no text, no layout.
void TracePane::drawTokens(QPainter& painter, const ShownLine& line) const {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(line.textEnd - line.start);
    positions.reserve(line.textEnd - line.start);
    const qreal baseline = line.y + metrics_->baseline();
    Fixed x = 0;
    qint64 pos = line.start;
    for (int i = text_.pieceAt(pos); pos < line.textEnd && i < text_.pieceCount(); ++i) {
        const Piece& piece = text_.piece(i);
        const TraceBlock& block = text_.blockOf(piece);
        const auto offset =
            static_cast<std::uint32_t>(pos - piece.start + block.charsBefore(piece.begin));
        auto [unit, inToken] = block.unitAt(offset, piece.begin, piece.begin + piece.count);
        const qint64 pieceEnd = std::min(line.textEnd, text_.pieceEnd(i));
        while (pos < pieceEnd) {
            const std::uint8_t b = block.bytes()[unit];
            const TraceToken& token = block.token(unit);
            const TokenMetric& m = metrics_->token(block.kind(), b);
            const int stop =
                static_cast<int>(std::min<qint64>(token.length, inToken + pieceEnd - pos));
            for (int c = inToken; c < stop; ++c) {
                if (token.text[static_cast<std::size_t>(c)] == u' ') continue;
                glyphs.push_back(m.glyph[static_cast<std::size_t>(c)]);
                positions.push_back(
                    QPointF(kMargin + toPixels(x - m.x[static_cast<std::size_t>(inToken)]) +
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
    run.setRawFont(metrics_->rawFont());
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawGlyphRun(QPointF(0, 0), run);
}

// A line through a text layout, with the selection on it.
void TracePane::drawLayout(QPainter& painter, const ShownLine& line) const {
    QTextLayout& layout = layoutOf(line.start, line.textEnd);
    QList<QTextLayout::FormatRange> selections;
    const qint64 selStart = selectionStart(), selEnd = selectionEnd();
    if (selStart < selEnd && selStart < line.end && selEnd > line.start) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(std::max(selStart, line.start) - line.start);
        range.length = static_cast<int>(std::min(selEnd, line.end) - line.start) - range.start;
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    painter.setPen(palette().color(QPalette::Text));
    layout.draw(&painter, QPointF(kMargin, line.y), selections);
}

}  // namespace trace
