#include "access/focus_frame.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace kxaccess {

void FocusFrame::install(QFrame& frame) {
    frame.installEventFilter(new FocusFrame(&frame));
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event) {
    auto& frame = static_cast<QFrame&>(*watched);
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The frame is the control's own paint, not its viewport's.
            frame.update();
            return false;
        case QEvent::Paint: {
            if (!frame.hasFocus()) return false;
            // A scroll area paints nothing but its frame itself: its contents are children.
            QPainter painter(&frame);
            QStyleOptionFrame option;
            option.initFrom(&frame);
            option.rect = frame.rect();
            option.lineWidth = frame.frameWidth();
            option.midLineWidth = 0;
            option.state |= QStyle::State_Sunken | QStyle::State_HasFocus;
            frame.style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, &frame);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kxaccess
