#include "access/box_enter_runs_command.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

#include "access/enter_presses_button.h"

namespace kxaccess {

BoxEnterRunsCommand::BoxEnterRunsCommand(QWidget& box, QAbstractButton& button)
    : QObject(&box), button_(&button) {
    // An editable combo box is its editor's focus proxy: the keys come to the box itself.
    box.installEventFilter(this);
}

void BoxEnterRunsCommand::install(QWidget& box, QAbstractButton& button) {
    new BoxEnterRunsCommand(box, button);
}

bool BoxEnterRunsCommand::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!isPlainEnter(key) || !button_ || !button_->isEnabled()) return false;
    if (!key.isAutoRepeat()) button_->click();
    return true;
}

}  // namespace kxaccess
