// The session's transcript as the main window keeps it: what the window's handlers report
// goes into the transcript (once it was first opened) and to a capture, the transcript window
// (Ctrl+T, "Transcript…" in the logs' menus), the capture's indicator at the right of the
// status bar, and reopening the port when its device comes back.
//
// The main window calls the feed below from its LinkView and CommandPort methods, and opens
// the port again when reopenRequested() says so. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "link/link_view.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "shell/port_change_fan_out.h"
#include "shell/reopen_on_return.h"
#include "transcript/capture.h"
#include "transcript/transcript.h"
#include "transcript/transcript_window.h"

class QLabel;
class QStatusBar;
class QWidget;

namespace trace {
class SaveDialogs;
class TracePane;
}  // namespace trace

namespace shell {

class TranscriptSession : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        // Opens the port as the open button does, with this request.
        std::function<void(const kxlink::PortRequest&)> reopen;
        // The repeat test: whether it runs, and starting or stopping it.
        std::function<bool()> repeatRunning;
        std::function<void(bool)> setRepeatRunning;
        // Replaces the status line's message.
        std::function<void(const QString&)> setStatus;
    };

    TranscriptSession(QWidget& mainWindow, QStatusBar& statusBar, platform::Clock& clock,
                      PortChangeFanOut& ports, ReopenOnReturn::NodeExists nodeExists, Hooks hooks);
    ~TranscriptSession() override;

    // Shows the transcript window (made the first time; recording begins then).
    void openWindow();
    transcript::TranscriptWindow* window() const { return window_; }
    const transcript::Transcript& transcript() const { return transcript_; }
    ReopenOnReturn& reopen() { return reopen_; }
    transcript::Capture* capture() const { return capture_.get(); }
    // Where the transcript window's file dialogs go (tests).
    void setDialogs(trace::SaveDialogs* dialogs);
    // Adds "Transcript…" to the context menus of `log` (a trace pane).
    void offerInContextMenu(QWidget* log);

    // --- the feed ---
    void commandStarted(const QString& label);
    // A repeat-test tick, which sends the command of `label` without logging it.
    void tickStarted(const QString& label);
    void byteSent(std::uint8_t value);
    void commandEnded();
    // A hand-off of received bytes: appended to `log` (the receive log) and recorded, the
    // transcript holding the log's own storage of the bytes rather than a copy.
    void received(trace::TracePane& log, const std::uint8_t* data, std::size_t n,
                  const platform::Timestamp& at);
    // The operator asks for an open or a close (a reopen waiting is over).
    void operatorOpening(const kxlink::PortRequest& request);
    void operatorClosing();
    void opened(const QString& portName, const platform::LineSettings& settings);
    void closed();
    void failed(const kxlink::LinkFailure& failure);
    void outputGivenUp(const kxlink::GivenUpOutput& output);
    // The main window is closing: the waiting ends, a capture writes what it has.
    void mainWindowClosing();

    // Starts a capture to `path` (what the window's dialog asks for); false when it cannot.
    bool startCapture(const QString& path, bool withBacklog);
    void stopCapture();
    // kx620m-<port>-<yyyyMMdd-HHmmss>.log in the documents folder.
    QString suggestedCapturePath() const;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void added(std::size_t index);
    void note(const QString& text);
    void captureStopped(const QString& reason);
    void showCaptureState();

    QWidget& mainWindow_;
    platform::Clock& clock_;
    Hooks hooks_;
    transcript::Transcript transcript_;
    bool recording_ = false;
    bool receivedInHex_ = false;
    QPointer<transcript::TranscriptWindow> window_;
    trace::SaveDialogs* dialogs_ = nullptr;
    QLabel* indicator_;

    // The command being sent: its label, when it began, its bytes so far.
    struct Pending {
        QString label;
        platform::Timestamp started;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Pending> pending_;
    // Where the receive log keeps the hand-off being recorded (reused, to spare an allocation
    // per hand-off).
    std::vector<transcript::SharedBytes> kept_;

    std::unique_ptr<transcript::Capture> capture_;
    QString captureNote_;
    bool captureFailed_ = false;

    ReopenOnReturn reopen_;
    std::optional<kxlink::PortRequest> request_;  // the latest open's
    bool reopening_ = false;
    bool repeatWasRunning_ = false;
    QString lastPort_;
};

}  // namespace shell
