#include "shell/window_placement.h"

#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace shell {

namespace {

int placedAlong(int start, int length, int areaStart, int areaLength) {
    if (length > areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

// The window's controls go into a scroll area that fills it; their places inside stay the same.
void scrollControls(QWidget& window, const QSize& inner) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("scrolledControls"));
    content->setFixedSize(window.size());
    const QList<QWidget*> controls = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        if (control->isWindow()) continue;
        const bool shown = !control->isHidden();
        const QRect place = control->geometry();
        control->setParent(content);
        control->setGeometry(place);
        control->setVisible(shown);
    }
    auto* area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("windowScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    window.setFixedSize(inner);
    area->setGeometry(0, 0, inner.width(), inner.height());
    area->show();
}

}  // namespace

QRect placedWithin(const QRect& frame, const QRect& available) {
    QRect placed = frame;
    placed.moveTo(placedAlong(frame.x(), frame.width(), available.x(), available.width()),
                  placedAlong(frame.y(), frame.height(), available.y(), available.height()));
    return placed;
}

void fitWithin(QWidget& window, const QRect& available) {
    const QRect frame = window.frameGeometry();
    const QSize margins = frame.size() - window.size();
    if (frame.width() > available.width() || frame.height() > available.height()) {
        if (!window.findChild<QScrollArea*>(QStringLiteral("windowScrollArea"),
                                            Qt::FindDirectChildrenOnly)) {
            const QSize inner(std::min(window.width(), available.width() - margins.width()),
                              std::min(window.height(), available.height() - margins.height()));
            scrollControls(window, inner);
        }
    }
    const QRect placed = placedWithin(window.frameGeometry(), available);
    window.move(placed.topLeft());
}

void fitWithinScreen(QWidget& window) {
    if (const QScreen* screen = window.screen()) fitWithin(window, screen->availableGeometry());
}

}  // namespace shell
