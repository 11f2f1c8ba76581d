// Enter presses the focused button.
//
// Qt's buttons take only Space, and Enter only inside a dialog; operators of this window
// expect Enter (main or keypad) to press whichever button has the focus, as Space does.
// A held Enter presses once: its auto-repeats would otherwise send a frame each.
// Enter anywhere else (an edit box, a combo box, a log) is left to that control.
#pragma once

#include <QObject>

class QAbstractButton;
class QKeyEvent;

namespace kxaccess {

// Enter or keypad Enter with no other modifier: the stroke that presses a button.
bool isPlainEnter(const QKeyEvent& key);

class EnterPressesButton : public QObject {
    Q_OBJECT
  public:
    // Watches every button under `window`; lives as the window's child. UI thread.
    static void install(QWidget& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace kxaccess
