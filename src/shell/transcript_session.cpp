#include "shell/transcript_session.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWidget>

#include "platform/device_name.h"
#include "trace/trace_pane.h"
#include "transcript/transcript_window.h"

namespace shell {
namespace {

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

TranscriptSession::TranscriptSession(QWidget& mainWindow, QStatusBar& statusBar,
                                     platform::Clock& clock, PortChangeFanOut& ports,
                                     ReopenOnReturn::NodeExists nodeExists, Hooks hooks)
    : mainWindow_(mainWindow),
      clock_(clock),
      hooks_(std::move(hooks)),
      indicator_(new QLabel(&statusBar)),
      reopen_(ports, std::move(nodeExists), this) {
    indicator_->setObjectName(QStringLiteral("captureIndicator"));
    indicator_->hide();
    statusBar.addPermanentWidget(indicator_);
    ports.addListener([this] { reopen_.portsChanged(); });
    transcript_.setOnAdded([this](std::size_t i) { added(i); });

    connect(&reopen_, &ReopenOnReturn::waitingStarted, this, [this](const QString& path) {
        repeatWasRunning_ = hooks_.repeatRunning && hooks_.repeatRunning();
        if (repeatWasRunning_) hooks_.setRepeatRunning(false);
        note(tr("waiting for %1 to come back").arg(path));
        if (window_) window_->showReopenState(tr("Waiting for %1…").arg(path));
    });
    connect(&reopen_, &ReopenOnReturn::waitingStopped, this, [this] {
        repeatWasRunning_ = false;
        note(tr("no longer waiting for the device"));
        if (window_) window_->showReopenState(QString());
    });
    connect(&reopen_, &ReopenOnReturn::reopenRequested, this,
            [this](const kxlink::PortRequest& request) {
                if (window_) window_->showReopenState(QString());
                reopening_ = true;
                hooks_.reopen(request);
                reopening_ = false;
            });
}

TranscriptSession::~TranscriptSession() {
    transcript_.setOnAdded({});
    // The window reads the transcript: it goes first.
    delete window_.data();
    if (capture_) capture_->stop();
}

void TranscriptSession::setDialogs(trace::SaveDialogs* dialogs) {
    dialogs_ = dialogs;
    if (window_) window_->setDialogs(dialogs);
}

void TranscriptSession::openWindow() {
    if (!window_) {
        recording_ = true;
        window_ = new transcript::TranscriptWindow(transcript_, &mainWindow_);
        window_->setWindowTitle(mainWindow_.windowTitle() + QStringLiteral(" — ") +
                                tr("Transcript"));
        if (dialogs_) window_->setDialogs(dialogs_);
        window_->setReopenChecked(reopen_.enabled());
        connect(window_, &transcript::TranscriptWindow::reopenToggled, this,
                [this](bool on) { reopen_.setEnabled(on); });
        connect(window_, &transcript::TranscriptWindow::receivedInHexToggled, this,
                [this](bool hex) { receivedInHex_ = hex; });
        connect(window_, &transcript::TranscriptWindow::captureWanted, this,
                [this] { window_->askCapture(suggestedCapturePath()); });
        connect(window_, &transcript::TranscriptWindow::captureRequested, this,
                &TranscriptSession::startCapture);
        connect(window_, &transcript::TranscriptWindow::captureStopRequested, this,
                &TranscriptSession::stopCapture);
        connect(window_, &transcript::TranscriptWindow::clearRequested, this, [this] {
            transcript_.clear();
            window_->cleared();
        });
        note(tr("transcript started"));
        showCaptureState();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TranscriptSession::offerInContextMenu(QWidget* log) {
    log->installEventFilter(this);
    if (auto* pane = qobject_cast<trace::TracePane*>(log))
        pane->viewport()->installEventFilter(this);
}

bool TranscriptSession::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, event);
    auto* pane = qobject_cast<trace::TracePane*>(watched);
    if (!pane && watched->parent()) pane = qobject_cast<trace::TracePane*>(watched->parent());
    if (!pane) return QObject::eventFilter(watched, event);
    // The log's own menu, with the transcript after it.
    QMenu* menu = pane->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* open = menu->addAction(tr("Transcript…"), this, &TranscriptSession::openWindow);
    open->setObjectName(QStringLiteral("transcript"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
}

// --- the feed ------------------------------------------------------------------------------

void TranscriptSession::commandStarted(const QString& label) {
    if (!recording_) return;
    pending_ = Pending{label, clock_.now(), {}};
}

void TranscriptSession::tickStarted(const QString& label) {
    QString name = label;
    while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
    commandStarted(name + tr(" (repeat)"));
}

void TranscriptSession::byteSent(std::uint8_t value) {
    if (!recording_) return;
    if (!pending_) pending_ = Pending{QString(), clock_.now(), {}};
    if (pending_->bytes.empty()) pending_->started = clock_.now();
    pending_->bytes.push_back(value);
}

void TranscriptSession::commandEnded() {
    if (!recording_ || !pending_) return;
    Pending done = std::move(*pending_);
    pending_.reset();
    // A repeat-test tick into a closed port sent nothing: not worth a line five times a
    // second. A button's command that sent nothing still shows that it was pressed.
    if (done.bytes.empty() && done.label.isEmpty()) return;
    transcript_.addCommand(done.started, clock_.now(), done.label, done.bytes.data(),
                           done.bytes.size());
}

void TranscriptSession::received(trace::TracePane& log, const std::uint8_t* data, std::size_t n,
                                 const platform::Timestamp& at) {
    if (!recording_) {
        log.appendDecimal(data, n);
        return;
    }
    kept_.clear();
    log.appendDecimal(data, n, [this](std::shared_ptr<const std::uint8_t> bytes, std::size_t k) {
        kept_.push_back(transcript::SharedBytes{std::move(bytes), k});
    });
    transcript_.addReceived(at, kept_);
    kept_.clear();
}

void TranscriptSession::operatorOpening(const kxlink::PortRequest& request) {
    reopen_.stopWaiting();
    request_ = request;
}

void TranscriptSession::operatorClosing() {
    reopen_.stopWaiting();
}

void TranscriptSession::opened(const QString& portName, const platform::LineSettings& settings) {
    lastPort_ = portName;
    kxlink::PortRequest request = request_.value_or(kxlink::PortRequest{});
    request.portName = portName;
    reopen_.opened(request);
    if (recording_) {
        const QString path =
            QString::fromStdString(platform::devicePathForName(portName.toStdString()));
        const QString port = path == portName
                                 ? portName
                                 : portName + QStringLiteral(" (") + path + QStringLiteral(")");
        transcript_.addOpened(clock_.now(), port,
                              QString::fromStdString(platform::describe(settings)), reopening_);
    }
    if (reopening_ && repeatWasRunning_) {
        repeatWasRunning_ = false;
        hooks_.setRepeatRunning(true);
    }
}

void TranscriptSession::closed() {
    if (recording_) transcript_.addClosed(clock_.now());
}

void TranscriptSession::failed(const kxlink::LinkFailure& failure) {
    if (recording_)
        transcript_.addFailure(clock_.now(), failure.notice, failure.reason, failure.endedLink);
    reopen_.linkFailed(failure);
}

void TranscriptSession::outputGivenUp(const kxlink::GivenUpOutput& output) {
    if (recording_) {
        transcript_.addGivenUp(clock_.now(), output.queued, output.queuedEarlier,
                               output.queuedKnown, output.unwritten);
    }
}

void TranscriptSession::mainWindowClosing() {
    reopen_.stopWaiting();
    if (capture_) capture_->stop();
    if (window_) window_->close();
}

void TranscriptSession::note(const QString& text) {
    if (recording_) transcript_.addNote(clock_.now(), text);
}

void TranscriptSession::added(std::size_t index) {
    if (capture_ && capture_->running()) {
        const bool command = transcript_.event(index).kind == transcript::EventKind::Command;
        capture_->append(transcript_, index, command);
    }
    if (window_) window_->appended();
}

// --- capture -------------------------------------------------------------------------------

QString TranscriptSession::suggestedCapturePath() const {
    QString port = lastPort_.isEmpty()
                       ? QStringLiteral("port")
                       : QFileInfo(QString::fromStdString(
                                       platform::devicePathForName(lastPort_.toStdString())))
                             .fileName();
    const QString name =
        QStringLiteral("kx620m-%1-%2.log")
            .arg(port, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

bool TranscriptSession::startCapture(const QString& path, bool withBacklog) {
    if (capture_ && capture_->running()) return false;
    transcript::Capture::Options options;
    options.receivedInHex = receivedInHex_;
    auto started = transcript::Capture::open(path, options);
    if (!started) {
        const QString reason = QString::fromStdString(started.error().message);
        note(tr("capture not started: %1").arg(reason));
        if (hooks_.setStatus) hooks_.setStatus(tr("Capture not started: %1").arg(reason));
        captureNote_ = tr("Not capturing: %1").arg(reason);
        captureFailed_ = true;
        showCaptureState();
        return false;
    }
    capture_ = std::move(started).value();
    connect(capture_.get(), &transcript::Capture::stopped, this, &TranscriptSession::captureStopped,
            Qt::QueuedConnection);
    capture_->begin(withBacklog ? std::optional(transcript_.snapshot()) : std::nullopt);
    captureNote_ = tr("Capturing to %1").arg(fileNameOf(path));
    captureFailed_ = false;
    showCaptureState();
    note(tr("capture started: %1").arg(path));
    return true;
}

void TranscriptSession::stopCapture() {
    if (capture_) capture_->stop();
}

void TranscriptSession::captureStopped(const QString& reason) {
    if (!capture_) return;
    const QString path = capture_->path();
    if (reason.isEmpty()) {
        note(tr("capture stopped: %1").arg(path));
        captureNote_ = tr("Captured to %1").arg(fileNameOf(path));
    } else {
        note(tr("capture stopped: %1").arg(reason));
        if (hooks_.setStatus) hooks_.setStatus(tr("Capture stopped: %1").arg(reason));
        captureNote_ = tr("Capture stopped: %1").arg(reason);
        captureFailed_ = true;
    }
    // The writer has ended: this returns at once.
    capture_.reset();
    showCaptureState();
}

void TranscriptSession::showCaptureState() {
    const bool running = capture_ && capture_->running();
    if (window_) window_->showCapture(running ? capture_->path() : QString(), captureNote_);
    indicator_->setText(running ? tr("● Capturing") : tr("Capture stopped"));
    indicator_->setToolTip(captureNote_);
    indicator_->setAccessibleName(captureNote_);
    // A capture that ran shows while it runs; one that stopped on a failure keeps saying so
    // until the next starts.
    indicator_->setVisible(running || captureFailed_);
}

}  // namespace shell
