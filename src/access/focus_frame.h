// A focus frame on framed controls that draw none of their own.
//
// The edit boxes show the focus in their frame (the style draws the line-edit frame in the
// highlight colour); the logs are scroll areas, whose plain frame the style draws the same with
// the focus or without, so a focused log showed only its 1-pixel caret. While such a control
// has the focus, its frame is drawn as the style draws a focused edit box's; without the
// focus it is drawn as before.
#pragma once

#include <QObject>

class QFrame;

namespace kxaccess {

class FocusFrame : public QObject {
    Q_OBJECT
  public:
    // From now on `frame` shows the focus as described above. Lives as its child. UI thread.
    static void install(QFrame& frame);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace kxaccess
