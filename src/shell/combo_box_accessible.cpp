#include "shell/combo_box_accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace shell {
namespace {

constexpr int kListChild = 0;
constexpr int kEditorChild = 1;

QAccessibleInterface* namedComboBoxFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    if (!box || box->accessibleName().isEmpty()) return nullptr;
    return new NamedComboBoxAccessible(box);
}

}  // namespace

NamedComboBoxAccessible::NamedComboBoxAccessible(QComboBox* box)
    : QAccessibleWidget(box, QAccessible::ComboBox) {}

QComboBox* NamedComboBoxAccessible::comboBox() const {
    return static_cast<QComboBox*>(widget());
}

QString NamedComboBoxAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return comboBox()->currentText();
    return QAccessibleWidget::text(t);
}

int NamedComboBoxAccessible::childCount() const {
    return comboBox()->lineEdit() ? 2 : 1;
}

QAccessibleInterface* NamedComboBoxAccessible::child(int index) const {
    if (index == kListChild) return QAccessible::queryAccessibleInterface(comboBox()->view());
    if (index == kEditorChild && comboBox()->lineEdit())
        return QAccessible::queryAccessibleInterface(comboBox()->lineEdit());
    return nullptr;
}

// Compares the underlying widgets, not interface pointers, so the result agrees with child(): list
// 0, editor 1, null or anything else -1.
int NamedComboBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    if (child->object() == comboBox()->view()) return kListChild;
    if (comboBox()->lineEdit() && child->object() == comboBox()->lineEdit()) return kEditorChild;
    return -1;
}

QAccessibleInterface* NamedComboBoxAccessible::childAt(int x, int y) const {
    // The screen point is mapped into the editor's coordinates: with the editor at (100, 50),
    // (110, 55) becomes (10, 5) and hits it. A point outside the editor gives null, even over an
    // open list.
    QLineEdit* editor = comboBox()->lineEdit();
    if (editor && editor->rect().contains(editor->mapFromGlobal(QPoint(x, y))))
        return child(kEditorChild);
    return nullptr;
}

QAccessibleInterface* NamedComboBoxAccessible::focusChild() const {
    // The box is its editor's focus proxy, so the editor never has the focus itself; yet it
    // is what the operator types into.
    return comboBox()->lineEdit() ? child(kEditorChild) : nullptr;
}

QAccessible::State NamedComboBoxAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = comboBox()->view()->isVisible();
    s.editable = comboBox()->isEditable();
    return s;
}

QStringList NamedComboBoxAccessible::actionNames() const {
    return {showMenuAction(), pressAction()};
}

void NamedComboBoxAccessible::doAction(const QString& actionName) {
    if (actionName != showMenuAction() && actionName != pressAction()) return;
    if (comboBox()->view()->isVisible())
        comboBox()->hidePopup();
    else
        comboBox()->showPopup();
}

void nameComboBoxesByAccessibleName() {
    QAccessible::installFactory(namedComboBoxFactory);
}

void nameComboBoxEditors(const QList<QComboBox*>& boxes) {
    // The name is copied once; a later change to the box's name does not reach its editor.
    for (QComboBox* box : boxes)
        if (QLineEdit* editor = box->lineEdit()) editor->setAccessibleName(box->accessibleName());
}

}  // namespace shell
