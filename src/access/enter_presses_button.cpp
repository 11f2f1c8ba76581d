#include "access/enter_presses_button.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

namespace kxaccess {

bool isPlainEnter(const QKeyEvent& key) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    // The keypad's Enter carries the keypad modifier; any other modifier makes it a
    // different key stroke.
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void EnterPressesButton::install(QWidget& window) {
    auto* filter = new EnterPressesButton(&window);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        button->installEventFilter(filter);
}

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!isPlainEnter(key)) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    if (!key.isAutoRepeat() && button->isEnabled()) button->click();
    return true;
}

}  // namespace kxaccess
