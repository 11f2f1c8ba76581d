#include "shell/transcript_session.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QWidget>

#include "runner/transcript_script.h"
#include "shell/task_progress.h"
#include "trace/trace_pane.h"

namespace shell {

TranscriptSession::TranscriptSession(QWidget& mainWindow, QStatusBar& statusBar,
                                     session::Session& session, Hooks hooks)
    : mainWindow_(mainWindow),
      session_(session),
      hooks_(std::move(hooks)),
      indicator_(new QLabel(&statusBar)) {
    indicator_->setObjectName(QStringLiteral("captureIndicator"));
    indicator_->hide();
    statusBar.addPermanentWidget(indicator_);

    connect(&session_, &session::Session::lineAdded, this, [this] {
        if (window_) window_->appended();
    });
    connect(&session_, &session::Session::captureStateChanged, this,
            &TranscriptSession::showCaptureState);
    connect(&session_, &session::Session::reopenEnabledChanged, this, [this](bool on) {
        if (window_) window_->setReopenChecked(on);
    });
    connect(&session_, &session::Session::reopenWaitingStarted, this, [this](const QString& path) {
        repeatWasRunning_ = hooks_.repeatRunning && hooks_.repeatRunning();
        if (repeatWasRunning_) hooks_.setRepeatRunning(false);
        if (window_) window_->showReopenState(tr("Waiting for %1…").arg(path));
    });
    connect(&session_, &session::Session::reopenWaitingStopped, this, [this] {
        repeatWasRunning_ = false;
        if (window_) window_->showReopenState(QString());
    });
    connect(&session_, &session::Session::reopenRequested, this, [this] {
        if (window_) window_->showReopenState(QString());
    });
    connect(&session_, &session::Session::reopened, this, [this] {
        if (!repeatWasRunning_) return;
        repeatWasRunning_ = false;
        hooks_.setRepeatRunning(true);
    });
}

TranscriptSession::~TranscriptSession() {
    // The window reads the session's transcript: it goes first.
    delete window_.data();
}

void TranscriptSession::setDialogs(trace::SaveDialogs* dialogs) {
    dialogs_ = dialogs;
    if (window_) window_->setDialogs(dialogs);
}

void TranscriptSession::openWindow() {
    if (!window_) {
        window_ = new transcript::TranscriptWindow(session_.transcript(), &mainWindow_);
        window_->setWindowTitle(mainWindow_.windowTitle() + QStringLiteral(" — ") +
                                tr("Transcript"));
        if (dialogs_) window_->setDialogs(dialogs_);
        // "Save as script…": the station runner's conversion, as kx620m-run --from-transcript.
        window_->setScriptMaker([](const QString& lines, const QString& source) {
            return runner::scriptFromTranscript(runner::readTranscript(lines), source);
        });
        if (progress_) progress_->watchTasks(window_.data());
        window_->setThreadStarter(hooks_.threads);
        window_->setOpenPort(session_.openPort());
        connect(&session_, &session::Session::openPortChanged, window_,
                &transcript::TranscriptWindow::setOpenPort);
        window_->setReopenChecked(session_.reopenEnabled());
        connect(window_, &transcript::TranscriptWindow::reopenToggled, &session_,
                &session::Session::setReopenEnabled);
        connect(window_, &transcript::TranscriptWindow::receivedInHexToggled, &session_,
                &session::Session::setReceivedInHex);
        connect(window_, &transcript::TranscriptWindow::captureWanted, this,
                [this] { window_->askCapture(session_.suggestedCapturePath()); });
        connect(window_, &transcript::TranscriptWindow::captureRequested, &session_,
                &session::Session::startCapture);
        connect(window_, &transcript::TranscriptWindow::captureStopRequested, &session_,
                &session::Session::stopCapture);
        connect(window_, &transcript::TranscriptWindow::clearRequested, this, [this] {
            session_.clearTranscript();
            window_->cleared();
        });
        showCaptureState();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TranscriptSession::bindReopenOption(QCheckBox& box) {
    box.setChecked(session_.reopenEnabled());
    connect(&box, &QCheckBox::toggled, &session_, &session::Session::setReopenEnabled);
    connect(&session_, &session::Session::reopenEnabledChanged, &box, &QCheckBox::setChecked);
}

void TranscriptSession::mainWindowClosing() {
    if (window_) window_->close();
}

// For a trace pane the filter sits on the viewport as well, because a scroll area gets its mouse
// context menu events there, while those from the keyboard go to the pane itself.
void TranscriptSession::offerInContextMenu(QWidget* log) {
    log->installEventFilter(this);
    if (auto* pane = qobject_cast<trace::TracePane*>(log))
        pane->viewport()->installEventFilter(this);
}

bool TranscriptSession::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, event);
    auto* pane = qobject_cast<trace::TracePane*>(watched);
    // When the event came to the viewport, the pane is its parent.
    if (!pane && watched->parent()) pane = qobject_cast<trace::TracePane*>(watched->parent());
    if (!pane) return QObject::eventFilter(watched, event);
    // The log's own menu, with the transcript after it.
    QMenu* menu = pane->createStandardContextMenu();
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* open = menu->addAction(tr("Transcript…"), this, &TranscriptSession::openWindow);
    open->setObjectName(QStringLiteral("transcript"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
}

void TranscriptSession::showCaptureState() {
    const bool running = session_.capturing();
    const QString& note = session_.captureNote();
    if (window_) window_->showCapture(running ? session_.capture()->path() : QString(), note);
    indicator_->setText(running ? tr("● Capturing") : tr("Capture stopped"));
    indicator_->setToolTip(note);
    indicator_->setAccessibleName(note);
    // A capture that ran shows while it runs; one that stopped on a failure keeps saying so
    // until the next starts.
    indicator_->setVisible(running || session_.captureFailed());
}

}  // namespace shell
