// Requests from outside the process to end it (SIGTERM, SIGINT and SIGHUP on POSIX; on Windows
// the console's Ctrl+C and close, taskkill's WM_CLOSE and the session's end), turned
// into a call on the UI thread, so that the program ends the way it does when the operator
// closes its window: the close steps run and the port is released and restored.
//
// The first request is handed to the event loop of the thread that caught them: it runs
// `onRequest` there between two events (or inside a loop that a handler runs, such as a
// modal box's), never in the middle of a handler's step. A handler's step that waits on a
// device is not waited for: from the first request on, a serial device's write wait gives up at
// once (serial_device.h, completeWrite: Interrupted), so the loop gets the request within the
// bound an operator's close has. A second request ends the process at once with the signal's
// default action, so a close that hangs can still be ended.
#pragma once

#include <functional>
#include <memory>

#include "platform/result.h"

namespace platform {

class TerminationSignals {
  public:
    // Catches the requests from now until the object is destroyed. Call on the UI thread,
    // after the application object exists; `onRequest` runs on that thread, once, when its
    // event loop runs (a request that came before the loop started waits for it), and must
    // not destroy this object. A signal
    // whose action was "ignore" at this call (SIGHUP under nohup) stays ignored. Any thread
    // may receive the signal; none has to block it. At most one object per process: while
    // one lives, another catch() fails with BadArgument; OsFailure when the OS refused.
    static Result<std::unique_ptr<TerminationSignals>> catchRequests(
        std::function<void()> onRequest);

    // Puts back the actions the signals had before; a request caught but not yet handed to
    // the loop is dropped, and device waits are no longer given up for the request that was.
    // Destroy on the thread that called catchRequests().
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    struct Os;  // what the operating system's file keeps
    explicit TerminationSignals(std::unique_ptr<Os> os);
    std::unique_ptr<Os> os_;
};

}  // namespace platform
