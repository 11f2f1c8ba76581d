#include "access/combo_box_accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace kxaccess {
namespace {

constexpr int kListChild = 0;
constexpr int kEditorChild = 1;

// Qt creates (and keeps) a widget's interface while the widget is still being built, before
// it has a name: the choice cannot wait for the name.
QAccessibleInterface* namedComboBoxFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    return box ? new NamedComboBoxAccessible(box) : nullptr;
}

}  // namespace

NamedComboBoxAccessible::NamedComboBoxAccessible(QComboBox* box)
    : QAccessibleWidget(box, QAccessible::ComboBox) {}

QComboBox* NamedComboBoxAccessible::comboBox() const {
    return static_cast<QComboBox*>(widget());
}

QString NamedComboBoxAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return comboBox()->currentText();
    QString text = QAccessibleWidget::text(t);
    // Unnamed and without a label: the value, as Qt's own would say.
    if (t == QAccessible::Name && text.isEmpty()) text = comboBox()->currentText();
    return text;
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

int NamedComboBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    if (child->object() == comboBox()->view()) return kListChild;
    if (comboBox()->lineEdit() && child->object() == comboBox()->lineEdit()) return kEditorChild;
    return -1;
}

QAccessibleInterface* NamedComboBoxAccessible::childAt(int x, int y) const {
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

namespace {

class ListFocusDropper : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            auto* list = static_cast<QAbstractItemView*>(watched);
            if (list->selectionModel()) list->selectionModel()->clearCurrentIndex();
        }
        return false;
    }
};

}  // namespace

void dropListFocusWhenClosed(const QList<QComboBox*>& boxes) {
    for (QComboBox* box : boxes) {
        QAbstractItemView* list = box->view();
        list->installEventFilter(new ListFocusDropper(list));
        if (!list->isVisible() && list->selectionModel())
            list->selectionModel()->clearCurrentIndex();
    }
}

void nameComboBoxEditors(const QList<QComboBox*>& boxes) {
    for (QComboBox* box : boxes)
        if (QLineEdit* editor = box->lineEdit()) editor->setAccessibleName(box->accessibleName());
}

}  // namespace kxaccess
