// Combo boxes that a screen reader names by their label, not by their value.
//
// On Unix, Qt's own accessible combo box reports its current text as its name, whatever
// accessibleName says, and leaves the label to the "labelled by" relation. Screen readers
// then say "COM3, combo box" and never "端口号". This interface answers the name from
// accessibleName (or a label whose buddy it is) and otherwise behaves as Qt's: the current text is
// the value, the list and the editor are its children, and the editor is the focus child.
#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace kxaccess {

class NamedComboBoxAccessible : public QAccessibleWidget {
  public:
    explicit NamedComboBoxAccessible(QComboBox* box);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

  private:
    QComboBox* comboBox() const;
};

// From now on, every combo box the process creates is exposed by the interface above. Call on
// the UI thread before the boxes are built; calling again changes nothing.
void nameComboBoxesByAccessibleName();

// An editable combo box's editor is the focus child a screen reader announces: it takes the
// box's accessible name too. Call after the boxes are built and named.
void nameComboBoxEditors(const QList<QComboBox*>& boxes);

// Qt's list items report the focused state whenever they are their list's current item, even
// with the list closed: a screen reader then takes a hidden item for the focus. From now on
// the boxes' lists have no current item while closed (opening a list makes the box's item
// current again, as Qt always does). UI thread.
void dropListFocusWhenClosed(const QList<QComboBox*>& boxes);

}  // namespace kxaccess
