#include "platform/qt/qt_boxes.h"

#include "platform/failure_report.h"
#include "platform/qt/message_box_fit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// A worker thread's notice: the worker waits until the UI thread has shown and closed it,
// or until the application shuts down.
struct PendingNotice {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    void finish() {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
};

}  // namespace

QtBoxes::QtBoxes(QString title) : title_(std::move(title)) {}

QtBoxes::~QtBoxes() {
    shutDown();
}

void QtBoxes::shutDown() {
    shutDown_ = true;
}

void QtBoxes::notice(const QString& text, const QString& reason) {
    if (shutDown_) return;
    reportFailure(text, reason);
    if (QThread::currentThread() == thread()) {
        showNotice(text, reason);
        return;
    }
    auto pending = std::make_shared<PendingNotice>();
    bool queued = QMetaObject::invokeMethod(
        this,
        [this, text, reason, pending] {
            showNotice(text, reason);
            pending->finish();
        },
        Qt::QueuedConnection);
    if (!queued) return;
    std::unique_lock lock(pending->mutex);
    // Polls the shut-down flag now and then: a notice queued just before the window closed
    // is never shown, and its worker must still end.
    while (!pending->finished && !shutDown_)
        pending->done.wait_for(lock, std::chrono::milliseconds(100));
}

void QtBoxes::showNotice(const QString& text, const QString& reason) {
    if (shutDown_) return;
    const std::pair<QString, QString> key(text, reason);
    if (QMessageBox* up = noticesUp_.value(key)) {
        up->raise();
        return;
    }
    if (noticeLoops_ >= kMostNestedNotices) return;
    // No owner and no modality: the main window stays usable while the box is up, and only
    // the caller waits, in a loop of its own.
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Notice"), text, QMessageBox::Ok);
    box->setInformativeText(reason);
    // What a notice names (a device path, a web address, a process) is worth copying.
    constexpr auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    box->setTextInteractionFlags(selectable);
    // The reason's label takes the style's flags when made, not the box's.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextInteractionFlags(selectable);
    noticesUp_.insert(key, box);
    // Gone from the record as soon as it is closed, even while a later notice's loop still
    // runs inside this one's.
    QObject::connect(box, &QObject::destroyed, this, [this, key] { noticesUp_.remove(key); });
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window still ends the program while a notice is up.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    fitMessageBox(*box);
    QEventLoop loop;
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, &QWidget::close);
    box->show();
    ++noticeLoops_;
    loop.exec();
    --noticeLoops_;
}

void QtBoxes::simple(const QString& text, const QString& reason) {
    reportFailure(text, reason);
    QMessageBox box(QMessageBox::NoIcon, title_, text, QMessageBox::Ok);
    box.setInformativeText(reason);
    box.setWindowModality(Qt::ApplicationModal);
    fitMessageBox(box);
    box.exec();
}

void QtBoxes::owned(const QString& text) {
    // No caption of its own: the desktop shows its default.
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner_);
    fitMessageBox(box);
    box.exec();
}

void QtBoxes::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, title_, text, QMessageBox::Ok);
    fitMessageBox(box);
    box.exec();
}

}  // namespace platform
