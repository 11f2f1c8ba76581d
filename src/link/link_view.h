// What the link shows in the window. Implemented by the window; every call on the UI thread.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kxlink {

class LinkView {
  public:
    virtual ~LinkView() = default;
    // Replaces the status line as a whole; the line gives no reason behind it.
    virtual void setStatus(const QString& text) = 0;
    // Replaces the status line with a short `text` and the `reason` behind it (what failed and
    // the system's or the check's own words), which stays with the line for whoever asks for
    // more (its tooltip and accessible description) and goes to standard error as one line,
    // as a notice's reason does. An empty reason is none.
    virtual void setStatus(const QString& text, const QString& reason) = 0;
    // A byte written: its hex trace (trace_format.h) goes at the very end of the send log.
    virtual void appendSent(std::uint8_t value) = 0;
    // Bytes read, in order: their decimal traces go at the very end of the receive log.
    virtual void appendReceived(const std::uint8_t* data, std::size_t n) = 0;
    virtual void clearReceiveLog() = 0;
    virtual void setOpenButtonEnabled(bool enabled) = 0;
};

}  // namespace kxlink
