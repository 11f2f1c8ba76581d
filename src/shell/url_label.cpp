/*
 * A left-button release inside the label hands the stored address to the desktop, and the first
 * success turns the text purple.
 */
#include "shell/url_label.h"

#include <QMouseEvent>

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
    // Testing visited_ last lets later clicks open the address again and skip just the
    // recolouring.
    if (desktop_ && desktop_->openUrl(url_).ok() && !visited_) {
        visited_ = true;
        applyColour();
    }
}

void UrlLabel::applyColour() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText,
                 visited_ ? QColor(128, 0, 128) : pal.color(QPalette::Highlight));
    setPalette(pal);
}

}  // namespace shell
