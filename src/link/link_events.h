// What the link tells whoever follows it: the window, the session's record, a runner without
// a window. Events only: what each makes of them (the open button, the receive log) is its
// own. Every call on the UI thread (the thread the link runs on).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/line_settings.h"
#include "platform/result.h"

namespace kxlink {

// A failure the link met, as the operator was told of it.
struct LinkFailure {
    QString notice;  // the box's text: "ReadFile Error!", "Open Failed!", ...
    QString reason;  // the box's secondary text, the platform's message
    platform::ErrorKind kind = platform::ErrorKind::OsFailure;
    // The failure ended an open link (read or send failure), not an open that never was.
    bool endedLink = false;
};

// What a failed or given-up write left unsent: the link purges the driver's output before it
// releases the device, so bytes the send log shows as sent may never reach the module.
struct GivenUpOutput {
    // The bytes written (shown as sent) that the driver still held, oldest first: the last
    // ones written.
    std::vector<std::uint8_t> queued;
    // More were held than the link remembers: that many more before `queued`.
    std::size_t queuedEarlier = 0;
    // False: the device could not tell how many it held; `queued` is then empty.
    bool queuedKnown = true;
    // The byte whose write failed or was given up (never shown as sent).
    std::uint8_t unwritten = 0;
};

class LinkEvents {
  public:
    virtual ~LinkEvents() = default;
    // Replaces the status line as a whole; the line gives no reason behind it.
    virtual void setStatus(const QString& text) = 0;
    // Replaces the status line with a short `text` and the `reason` behind it (what failed and
    // the system's or the check's own words), which stays with the line for whoever asks for
    // more (its tooltip and accessible description) and goes to standard error as one line,
    // as a notice's reason does. An empty reason is none.
    virtual void setStatus(const QString& text, const QString& reason) = 0;
    // The same for a text the operator must see while the UI thread waits (a write the line
    // holds back): painted at once, even inside a click whose other texts only its last shows.
    virtual void setStatusAtOnce(const QString& text) { setStatus(text); }
    // A byte written: its hex trace (trace_format.h) goes at the very end of the send log.
    virtual void appendSent(std::uint8_t value) = 0;
    // Bytes read, in order: their decimal traces go at the very end of the receive log.
    // `arrivedAt` is when the watcher saw the first of them arrive.
    virtual void appendReceived(const std::uint8_t* data, std::size_t n,
                                const platform::Timestamp& arrivedAt) = 0;

    // The port is open with these settings (as the device took them); the receiver starts
    // next.
    virtual void linkOpened(const QString& portName, const platform::LineSettings& settings) = 0;
    // The receiver starts on the open port (after an open, or asked for again): what was
    // received before belongs to an earlier start (the window empties its receive log).
    virtual void receivingStarted() = 0;
    // The port is not open any more and may be opened again: after a close, after a failure
    // that ended the link (then after its linkFailed, before its box), after a write given up
    // because the program ends, and after an open that had the device but could not go on.
    virtual void linkEnded() = 0;
    // The operator closed the port.
    virtual void linkClosed() = 0;
    // A failure the operator was told of; called before the box goes up.
    virtual void linkFailed(const LinkFailure& failure) = 0;
    // What a failed or given-up write left unsent; called before that failure's linkFailed
    // (none follows when the program is ending).
    virtual void outputGivenUp(const GivenUpOutput& /*output*/) {}
};

}  // namespace kxlink
