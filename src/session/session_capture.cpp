// The capture: the transcript written to a file as it grows, its start, stop and state.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "session/capture_name.h"
#include "session/session.h"

namespace session {
namespace {

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

QString Session::suggestedCapturePath() const {
    const QString name = captureFileName(lastPort_.isEmpty() ? QString() : devicePathOf(lastPort_),
                                         QDateTime::currentDateTime());
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

bool Session::capturing() const {
    return capture_ && capture_->running();
}

bool Session::startCapture(const QString& path, bool withBacklog) {
    if (capturing()) return false;
    transcript::Capture::Options options;
    options.receivedInHex = receivedInHex_;
    options.openPort = openPort_.toStdString();
    options.threads = platform_.threads;
    auto started = transcript::Capture::open(path, options);
    if (!started) {
        const QString reason = QString::fromStdString(started.error().message);
        note(tr("capture not started: %1").arg(reason));
        emit statusMessage(tr("Capture not started: %1").arg(reason));
        captureNote_ = tr("Not capturing: %1").arg(reason);
        captureFailed_ = true;
        emit captureStateChanged();
        return false;
    }
    capture_ = std::move(started).value();
    connect(capture_.get(), &transcript::Capture::stopped, this, &Session::captureStopped,
            Qt::QueuedConnection);
    capture_->begin(withBacklog ? std::optional(transcript_.snapshot()) : std::nullopt);
    captureNote_ = tr("Capturing to %1").arg(fileNameOf(path));
    captureFailed_ = false;
    emit captureStateChanged();
    note(tr("capture started: %1").arg(path));
    return true;
}

void Session::stopCapture() {
    if (capture_) capture_->stop();
}

void Session::captureStopped(const QString& reason) {
    if (!capture_) return;
    const QString path = capture_->path();
    if (reason.isEmpty()) {
        note(tr("capture stopped: %1").arg(path));
        captureNote_ = tr("Captured to %1").arg(fileNameOf(path));
    } else {
        note(tr("capture stopped: %1").arg(reason));
        emit statusMessage(tr("Capture stopped: %1").arg(reason));
        captureNote_ = tr("Capture stopped: %1").arg(reason);
        captureFailed_ = true;
    }
    // The writer has ended: this returns at once.
    capture_.reset();
    emit captureStateChanged();
}

}  // namespace session
