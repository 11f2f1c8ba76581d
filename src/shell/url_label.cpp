#include "shell/url_label.h"

#include <QMouseEvent>

#include "shell/web_address.h"

namespace shell {

UrlLabel::UrlLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setUnderline(true);
    setFont(font);
    applyColour();
}

void UrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    open();
}

void UrlLabel::open() {
    if (!desktop_ || !boxes_ || !openWebAddress(*desktop_, *boxes_, url_) || visited_) return;
    visited_ = true;
    applyColour();
}

void UrlLabel::applyColour() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText,
                 visited_ ? QColor(128, 0, 128) : pal.color(QPalette::Highlight));
    setPalette(pal);
}

}  // namespace shell
