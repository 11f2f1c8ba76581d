// Enter in a box presses the button that acts on the box.
//
// An operator who has typed a path wants to send it: in the window's keyboard order the box's
// button is eight stops away, so Enter (main or keypad) in an edit box presses its command
// button, and Enter in the port or baud-rate box presses the open button. The focus stays in
// the box, so a corrected text is sent with the next Enter. A disabled button (the open
// button while the port is open) is not pressed and the box handles Enter as before; a held
// Enter presses once, as on a button.
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace kxaccess {

class BoxEnterRunsCommand : public QObject {
    Q_OBJECT
  public:
    // From now on Enter in `box` (an edit box, or a combo box with or without an editor)
    // presses `button`. Lives as the box's child. UI thread.
    static void install(QWidget& box, QAbstractButton& button);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    BoxEnterRunsCommand(QWidget& box, QAbstractButton& button);

    QPointer<QAbstractButton> button_;
};

}  // namespace kxaccess
