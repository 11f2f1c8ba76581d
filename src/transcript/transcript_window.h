// The transcript's window: the view, a find bar, the hex switch, capture to a file, the
// reopen option, save. One instance, made by the program's window, resizable and
// maximisable; closing it hides it (the transcript and a capture go on).
//
// The window knows nothing of the link or of where lines come from: the program's window
// feeds the Transcript, calls appended(), and answers the requests this window signals.
// UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "transcript/line_job.h"
#include "transcript/transcript.h"
#include "transcript/transcript_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class BackgroundWriter;
class ThreadStarter;
}  // namespace platform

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
    // What "Save as script…" writes: a station script made from the transcript's saved lines
    // (with dates, as Save… writes them) and the name it came from. Without one the menu has
    // no such entry; the program gives the station runner's.
    using ScriptMaker = std::function<QString(const QString& lines, const QString& source)>;
    void setScriptMaker(ScriptMaker maker) { scriptMaker_ = std::move(maker); }
    // Asks for a file and writes the script of the whole transcript to it.
    void saveAsScript();
    // Where a save's thread comes from (a starter of the window's own unless set).
    void setThreadStarter(platform::ThreadStarter* threads) { threads_ = threads; }
    // The system path of the open port (empty: none), which a save refuses as its file.
    void setOpenPort(const QString& systemPath) { openPort_ = systemPath; }

    // The transcript grew, or was cleared (which gives up a find or a copy in progress).
    void appended() { view_->appended(); }
    void cleared();

    // --- capture, as the program reports it ---
    // Running to `path` (empty: not running); `note` says how it stands or why it stopped.
    void showCapture(const QString& path, const QString& note);
    // --- reopen, as the program reports it ---
    void setReopenChecked(bool on);
    void showReopenState(const QString& text);

    // Asks for the capture's file (suggesting `suggestedPath`), then signals it.
    void askCapture(const QString& suggestedPath);
    // Asks for a file and writes the whole transcript to it, in the background; its state shows
    // beside the capture's, never in its place.
    void save();
    void showFind();
    // Finds the next (previous) line holding the find bar's text, in the background: the
    // line is selected when found; a new find, an edit of the text or a clear supersedes it.
    void findNext(bool backwards);
    bool finding() const { return !find_.isNull(); }
    // Called on the find's thread after each block of lines (tests pace a find with it).
    void setFindPace(LineJob::Pace pace) { findPace_ = std::move(pace); }

  signals:
    // The operator picked a file to capture to; withBacklog: start with what is shown.
    void captureRequested(const QString& path, bool withBacklog);
    void captureStopRequested();
    // The operator wants a capture and the program should suggest a file (askCapture()).
    void captureWanted();
    void reopenToggled(bool on);
    void receivedInHexToggled(bool hex);
    void clearRequested();
    // A find, a copy or a save in the background, as the logs' copies report theirs.
    void backgroundTaskProgress(const QString& task, int percent);
    void backgroundTaskFinished(const QString& task);
    // A find ended: the line selected, or -1 when none holds the text.
    void findFinished(std::int64_t line);

  private:
    trace::SaveDialogs& dialogs();
    void cancelFind();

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
    QLabel* saveState_;
    bool capturing_ = false;
    QPointer<LineJob> find_;
    LineJob::Pace findPace_;
    trace::SaveDialogs* dialogs_ = nullptr;
    std::unique_ptr<trace::SaveDialogs> ownDialogs_;
    ScriptMaker scriptMaker_;
    QString openPort_;
    platform::ThreadStarter* threads_ = nullptr;
    // Declared before the save, so that a save is given up before its thread is joined.
    std::unique_ptr<platform::ThreadStarter> ownThreads_;
    // The save under way (one at a time; given up when the window goes).
    std::unique_ptr<platform::BackgroundWriter> saver_;
};

}  // namespace transcript
