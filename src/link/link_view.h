// What the link shows in the window. Implemented by the window; every call on the UI thread.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kxlink {

class LinkView {
  public:
    virtual ~LinkView() = default;
    // Replaces the status line as a whole.
    virtual void setStatus(const QString& text) = 0;
    // A byte written: its hex trace (trace_format.h) goes at the very end of the send log.
    virtual void appendSent(std::uint8_t value) = 0;
    // Bytes read, in order: their decimal traces go at the very end of the receive log.
    virtual void appendReceived(const std::uint8_t* data, std::size_t n) = 0;
    virtual void clearReceiveLog() = 0;
    virtual void setOpenButtonEnabled(bool enabled) = 0;
};

}  // namespace kxlink
