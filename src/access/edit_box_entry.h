// When an edit box counts as entered, and how the boxes look.
//
// A box is entered when the focus comes to it from elsewhere in the window: a click, Tab,
// Shift+Tab, a shortcut, or a screen reader moving the focus. The focus coming back to the
// box that already had it (the window activated again, a context menu or another popup
// closed) is no entry: the operator never left the box, and what it shows must not change.
// Qt tells both apart only by the reason of the focus event and by which control held the
// focus when the window or the popup took it away, so the watcher records that control.
//
// While a box is not the focus it shows the start of its text: a box shows the end of a text
// longer than itself as long as the caret stands there, and the placeholders are read from
// the left.
//
// The boxes' text colours (grey placeholder, black typed text) were chosen for a white box,
// so the boxes stay white under any desktop theme.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QLineEdit;
class QWidget;

namespace kxaccess {

// Whether a focus-in for `reason` can be the focus returning to the control that had it.
bool focusMayBeReturning(Qt::FocusReason reason);

// Placeholder grey and typed black, on white.
void showAsPlaceholder(QLineEdit& box);
void showAsTyped(QLineEdit& box);

class EditBoxEntry : public QObject {
    Q_OBJECT
  public:
    // Watches `boxes`, all inside `window`; lives as the window's child. UI thread.
    EditBoxEntry(QWidget& window, const QList<QLineEdit*>& boxes);

  signals:
    void entered(QLineEdit* box);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void focusIn(QLineEdit* box, Qt::FocusReason reason);
    void focusOut(QLineEdit* box, Qt::FocusReason reason);

    QWidget& window_;
    QList<QLineEdit*> boxes_;
    // The window's focus when it was last deactivated or a popup took the focus.
    QPointer<QWidget> focusWhenAway_;
};

}  // namespace kxaccess
