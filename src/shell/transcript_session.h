// The main window's side of the session (session/session.h): the transcript window (Ctrl+T,
// "Transcript…" in the logs' menus), the capture's indicator at the right of the status bar,
// and the repeat test held while a reopen waits. What is recorded, captured and reopened is
// the Session's; this only shows it. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/threads.h"
#include "session/session.h"
#include "transcript/transcript_window.h"

class QCheckBox;
class QLabel;
class QStatusBar;
class QWidget;

namespace trace {
class SaveDialogs;
}  // namespace trace

namespace shell {

class TaskProgress;

class TranscriptSession : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        // The repeat test: whether it runs, and starting or stopping it.
        std::function<bool()> repeatRunning;
        std::function<void(bool)> setRepeatRunning;
        // Where the transcript window's save threads come from (its own if null).
        platform::ThreadStarter* threads = nullptr;
    };

    TranscriptSession(QWidget& mainWindow, QStatusBar& statusBar, session::Session& session,
                      Hooks hooks);
    ~TranscriptSession() override;

    // Shows the transcript window (made the first time; the session records from its start).
    void openWindow();
    transcript::TranscriptWindow* window() const { return window_; }
    const transcript::Transcript& transcript() const { return session_.transcript(); }
    session::ReopenOnReturn& reopen() { return session_.reopen(); }
    transcript::Capture* capture() const { return session_.capture(); }
    // Where the transcript window's file dialogs go (tests).
    void setDialogs(trace::SaveDialogs* dialogs);
    // Where the transcript window's finds and copies show their progress (the logs' place).
    void showTasksIn(TaskProgress* progress) { progress_ = progress; }
    // Adds "Transcript…" to the context menus of `log` (a trace pane).
    void offerInContextMenu(QWidget* log);
    // Keeps `box` and the session's reopen option the same, both ways.
    void bindReopenOption(QCheckBox& box);
    // The main window is closing: so does the transcript window.
    void mainWindowClosing();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showCaptureState();
    void setOpenPort(const QString& systemPath);

    QWidget& mainWindow_;
    session::Session& session_;
    Hooks hooks_;
    QPointer<transcript::TranscriptWindow> window_;
    trace::SaveDialogs* dialogs_ = nullptr;
    TaskProgress* progress_ = nullptr;
    QLabel* indicator_;
    bool repeatWasRunning_ = false;
};

}  // namespace shell
