// What the link shows in the window. Implemented by the window; every call on the UI thread.
#pragma once

#include <QString>

namespace kxlink {

class LinkView {
  public:
    virtual ~LinkView() = default;
    // Replaces the status line as a whole.
    virtual void setStatus(const QString& text) = 0;
    // Appends at the very end of the send log.
    virtual void appendSendTrace(const QString& text) = 0;
    // Appends at the very end of the receive log.
    virtual void appendReceiveTrace(const QString& text) = 0;
    virtual void clearReceiveLog() = 0;
    virtual void setOpenButtonEnabled(bool enabled) = 0;
};

}  // namespace kxlink
