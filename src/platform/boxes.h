// The message boxes the tool shows. Each call returns when the operator has dismissed the
// box. Tests use a double that records what was shown and never blocks.
#pragma once

#include <QString>

namespace platform {

class Boxes {
  public:
    virtual ~Boxes() = default;

    // "Notice" box with no owner: blocks only the calling thread and leaves the main window
    // usable (clicks, timer ticks and notifications are still handled while it is up).
    // `reason` (what failed and the system's own message; may be empty) is shown under the
    // text and written to standard error as one line. Callable from any thread; from a worker
    // thread it is shown by the UI thread. Answers at once, showing nothing, once the
    // application is shutting down.
    virtual void notice(const QString& text, const QString& reason) = 0;

    // Application-modal box captioned with the application title, no icon, centred on the
    // screen: the window takes no input, but posted events and timer ticks go on. A
    // non-empty `reason` is shown under the text and written to standard error as one line.
    // UI thread.
    virtual void simple(const QString& text, const QString& reason) = 0;

    // A box owned by the main window, with the toolkit's default title. UI thread.
    virtual void owned(const QString& text) = 0;

    // The box for an error that escaped a handler: the error's message, the application
    // title, the error icon, OK. UI thread.
    virtual void error(const QString& text) = 0;
};

}  // namespace platform
