// A scroll bar that can tell whether a new range and value would change how it looks.
//
// Qt repaints a scroll bar (and what lies under it) on every change of its range or value.
// A log that grows by hundreds of lines a second changes them every frame while the slider
// moves by a pixel only now and then; the pane leaves the bar alone while nothing would show.
// UI thread.
#pragma once

#include <QScrollBar>

namespace trace {

class QuietScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit QuietScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr)
        : QScrollBar(orientation, parent) {}

    // Whether the bar would look as it does now with this range, value and page step.
    bool looksTheSameWith(int maximum, int value, int pageStep) const;
};

}  // namespace trace
