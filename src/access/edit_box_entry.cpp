#include "access/edit_box_entry.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace kxaccess {
namespace {

const QColor kPlaceholderGrey(192, 192, 192);

void paint(QLineEdit& box, const QColor& text) {
    QPalette pal = box.palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, text);
    box.setPalette(pal);
}

}  // namespace

bool focusMayBeReturning(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}

void showAsPlaceholder(QLineEdit& box) {
    paint(box, kPlaceholderGrey);
}

void showAsTyped(QLineEdit& box) {
    paint(box, Qt::black);
}

EditBoxEntry::EditBoxEntry(QWidget& window, const QList<QLineEdit*>& boxes)
    : QObject(&window), window_(window), boxes_(boxes) {
    window.installEventFilter(this);
    for (QLineEdit* box : boxes_) {
        box->installEventFilter(this);
        box->setCursorPosition(0);
    }
}

bool EditBoxEntry::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowDeactivate:
            if (watched == &window_) focusWhenAway_ = window_.focusWidget();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            auto* box = qobject_cast<QLineEdit*>(watched);
            if (!box || !boxes_.contains(box)) break;
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (event->type() == QEvent::FocusIn)
                focusIn(box, reason);
            else
                focusOut(box, reason);
            break;
        }
        default:
            break;
    }
    return false;
}

void EditBoxEntry::focusIn(QLineEdit* box, Qt::FocusReason reason) {
    const bool returning = focusMayBeReturning(reason) && focusWhenAway_ == box;
    focusWhenAway_ = nullptr;
    if (!returning) emit entered(box);
}

void EditBoxEntry::focusOut(QLineEdit* box, Qt::FocusReason reason) {
    if (focusMayBeReturning(reason)) {
        // The box keeps the window's focus; the operator's caret stays where it is.
        focusWhenAway_ = box;
        return;
    }
    box->setCursorPosition(0);
}

}  // namespace kxaccess
