// The transcript's window: the view, a find bar, the hex switch, capture to a file, the
// reopen option, save. One instance, made by the program's window, resizable and
// maximisable; closing it hides it (the transcript and a capture go on).
//
// The window knows nothing of the link or of where lines come from: the program's window
// feeds the Transcript, calls appended(), and answers the requests this window signals.
// UI thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <thread>

#include "transcript/transcript.h"
#include "transcript/transcript_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace trace {
class SaveDialogs;
}

namespace transcript {

class TranscriptWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TranscriptWindow(const Transcript& transcript, QWidget* parent = nullptr);
    ~TranscriptWindow() override;

    TranscriptView* view() const { return view_; }
    // Where Save… and Capture to file… ask for a file; the real dialogs unless set.
    void setDialogs(trace::SaveDialogs* dialogs) { dialogs_ = dialogs; }

    // The transcript grew, or was cleared.
    void appended() { view_->appended(); }
    void cleared() { view_->cleared(); }

    // --- capture, as the program reports it ---
    // Running to `path` (empty: not running); `note` says how it stands or why it stopped.
    void showCapture(const QString& path, const QString& note);
    // --- reopen, as the program reports it ---
    void setReopenChecked(bool on);
    void showReopenState(const QString& text);

    // Asks for the capture's file (suggesting `suggestedPath`), then signals it.
    void askCapture(const QString& suggestedPath);
    // Asks for a file and writes the whole transcript to it.
    void save();
    void showFind();
    void findNext(bool backwards);

  signals:
    // The operator picked a file to capture to; withBacklog: start with what is shown.
    void captureRequested(const QString& path, bool withBacklog);
    void captureStopRequested();
    // The operator wants a capture and the program should suggest a file (askCapture()).
    void captureWanted();
    void reopenToggled(bool on);
    void receivedInHexToggled(bool hex);
    void clearRequested();

  private:
    trace::SaveDialogs& dialogs();

    const Transcript& transcript_;
    TranscriptView* view_;
    QWidget* findBar_;
    QLineEdit* findText_;
    QLabel* findState_;
    QCheckBox* hex_;
    QCheckBox* reopen_;
    QLabel* reopenState_;
    QPushButton* capture_;
    QCheckBox* withBacklog_;
    QLabel* captureState_;
    bool capturing_ = false;
    trace::SaveDialogs* dialogs_ = nullptr;
    std::unique_ptr<trace::SaveDialogs> ownDialogs_;
    // The latest save, joined before the next and at the end.
    std::thread saver_;
};

}  // namespace transcript
