// The pane's content, the frame that shows appends, the scroll bar, and painting. The caret,
// editing and the keyboard are in trace_pane_editing.cpp, the mouse and drag and drop in
// trace_pane_mouse.cpp, the clipboard, saving and the menu in trace_pane_menu.cpp.
#include "trace/trace_pane.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "trace/line_painter.h"
#include "trace/quiet_scroll_bar.h"
#include "trace/save_dialogs.h"
#include "trace/trace_export.h"
#include "trace/trace_pane_accessible.h"

namespace trace {

namespace {

// One frame: appends that arrive within it are shown together.
constexpr int kFrameMs = 16;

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
        view_.setTop(value);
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
    connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
    relayout();
}

TracePane::~TracePane() = default;

// --- content -------------------------------------------------------------------------------

void TracePane::appendDecimal(const std::uint8_t* data, std::size_t n,
                              const TraceText::KeptBytes& kept) {
    if (n == 0) return;
    const qint64 from = text_.size();
    text_.appendDecimal(data, n, kept);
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
    const TraceCursor before = cursor_;
    cursor_.setPosition(0);
    insertedFrom_ = -1;
    relayout();
    caretMoved(before);
}

// The caret and the selection keep their places: they lie before what was appended.
void TracePane::appended(qint64 from) {
    view_.invalidate();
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
    layout_.replaced(from, to - from, inserted);
    view_.invalidate();
    if (QAccessible::isActive() && inserted > 0) {
        QAccessibleTextInsertEvent event(
            this, static_cast<int>(from),
            text_.text(from,
                       from + std::min<qint64>(inserted, TracePaneAccessible::kAccessibleSpan)));
        QAccessible::updateAccessibility(&event);
    }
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
    frame(true);
}

// Shows whatever changed since the last frame: the scroll range once, the view following
// the end if it was there, and a repaint of the lines that changed if they are in view.
void TracePane::frame(bool exact) {
    frameTimer_.stop();
    sinceFrame_.start();
    const qint64 before = view_.top();
    updateScrollRange(exact);
    // A scroll repaints the whole view by itself.
    if (dirtyFrom_ >= 0 && view_.top() == before) {
        if (const std::optional<int> y = view_.changedFromY(dirtyFrom_)) {
            const QRect area = viewport()->rect();
            viewport()->update(QRect(0, *y, area.width(), area.height() - *y));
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

// Font or width changed (or the content was cleared): every line is wrapped afresh, the view
// kept at the text it showed.
void TracePane::relayout() {
    const qint64 topText = layout_.isSet() && !text_.isEmpty() ? layout_.lineStart(view_.top()) : 0;
    layout_.reset(font(), ShownLines::wrapWidth(viewport()->width()));
    view_.setHeight(viewport()->height());
    view_.invalidate();
    const bool follow = following_;
    updateScrollRange(true);
    if (!follow) scrollToLine(layout_.lineOf(topText));
    viewport()->update();
}

// Called for the pane's resizes and for its viewport's.
void TracePane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    view_.setHeight(viewport()->height());
    if (ShownLines::wrapWidth(viewport()->width()) != layout_.width()) {
        relayout();
    } else {
        updateScrollRange(true);
    }
}

void TracePane::setTiled(bool tiled) {
    tiled_ = tiled;
    viewport()->update();
}

void TracePane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        tiles_.clear();
    if (event->type() == QEvent::FontChange) relayout();
}

// --- lines and scrolling ---------------------------------------------------------------------

QString TracePane::lineText(qint64 line) const {
    const qint64 start = layout_.lineStart(line);
    const WrappedLine end = layout_.lineEnd(start);
    return text_.text(start, end.end - (end.hardBreak ? 1 : 0));
}

// The scroll range follows the lines; the view follows the end if it was there. While it
// follows and the bar would look no different, the bar itself is left alone (exact: set it
// all the same).
void TracePane::updateScrollRange(bool exact) {
    const ShownLines::ScrollRange range = view_.scrollRange();
    const int page = range.page;
    const auto max = static_cast<int>(std::min<qint64>(range.lastTop, INT_MAX));
    if (following_ && !exact && bar_->value() == bar_->maximum() &&
        bar_->looksTheSameWith(max, max, page)) {
        if (view_.top() != max) {
            view_.setTop(max);
            viewport()->update();
        }
        return;
    }
    const bool follow = following_;
    bar_->setPageStep(page);
    bar_->setRange(0, max);
    if (follow) bar_->setValue(bar_->maximum());
    view_.setTop(bar_->value());
    following_ = view_.top() >= bar_->maximum();
}

void TracePane::scrollToLine(qint64 line) {
    updateScrollRange(true);
    bar_->setValue(static_cast<int>(std::clamp<qint64>(line, 0, INT_MAX)));
}

void TracePane::scrollContentsBy(int, int) {
    viewport()->update();
}

void TracePane::ensureCursorVisible() {
    updateNow();
    const qint64 line = lineOf(cursor_.position());
    const qint64 top = view_.top();
    const int page = view_.linesPerPage();
    if (line < top) {
        scrollToLine(line);
    } else if (line >= top + page) {
        scrollToLine(line - page + 1);
    }
}

// --- painting ------------------------------------------------------------------------------

void TracePane::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const LinesToPaint lines{view_.lines(),
                             ShownLines::kMargin,
                             selectionStart(),
                             selectionEnd(),
                             tiled_ ? &tiles_ : nullptr,
                             viewport()->palette().color(viewport()->backgroundRole())};
    paintLines(painter, layout_, lines, event->rect(), palette());
    if (caretShown_ && hasFocus()) {
        const QRect caret = cursorRect();
        if (caret.isValid()) painter.fillRect(caret, palette().color(QPalette::Text));
    }
    if (dropCaret_ >= 0) {
        const QRect caret = cursorRect(dropCaret_);
        if (caret.isValid()) painter.fillRect(caret, palette().color(QPalette::Text));
    }
}

}  // namespace trace
