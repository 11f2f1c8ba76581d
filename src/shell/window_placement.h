// The window inside its screen's available area (the screen less the task bar and docks).
//
// The window has a fixed size and the place the layout gives it. At 150 % scaling on a
// 1600 × 1000 screen that place puts its bottom, the status line, below the task bar, where it
// cannot be brought back. So the window is moved wholly inside the area, and where the area is
// smaller than the window, the window takes the area's size and its controls scroll inside it:
// nothing is out of reach.
#pragma once

#include <QRect>

class QWidget;

namespace shell {

// Where a window whose frame is `frame` goes in `available`: where it is when it fits there,
// else moved in as little as it takes; a frame larger than the area keeps its top left corner
// (the title bar) in the area.
QRect placedWithin(const QRect& frame, const QRect& available);

// Moves `window` (shown, so that its frame is known) into `available`, by placedWithin(); where
// the window with its frame is larger than the area, first makes it that small and puts its
// controls into a scroll area of the window's size. Does nothing to the controls otherwise.
void fitWithin(QWidget& window, const QRect& available);

// fitWithin() the available area of the window's screen.
void fitWithinScreen(QWidget& window);

}  // namespace shell
