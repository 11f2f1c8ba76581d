/*
 * Asks the style for the slider's rectangle twice, once for the bar's present state and once for
 * the proposed one, and compares the two along with whether each sits at an end.
 */
#include "trace/quiet_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace trace {

bool QuietScrollBar::looksTheSameWith(int maximum, int value, int pageStep) const {
    QStyleOptionSlider now;
    initStyleOption(&now);
    // Starting from a copy keeps the minimum, size and state equal, so just the three values below
    // can differ.
    QStyleOptionSlider then = now;
    then.maximum = maximum;
    then.sliderValue = then.sliderPosition = value;
    then.pageStep = pageStep;
    const auto slider = [this](const QStyleOptionSlider& option) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       this);
    };
    // The arrows look different at either end.
    const auto ends = [](const QStyleOptionSlider& o) {
        return std::make_pair(o.sliderValue == o.minimum, o.sliderValue == o.maximum);
    };
    return slider(now) == slider(then) && ends(now) == ends(then);
}

}  // namespace trace
