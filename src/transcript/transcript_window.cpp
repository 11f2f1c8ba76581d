#include "transcript/transcript_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "platform/background_writer.h"
#include "platform/file_writer.h"
#include "platform/std_threads.h"
#include "trace/save_dialogs.h"

namespace transcript {
namespace {

// The lines are handed to the writer this much at a time.
constexpr qsizetype kChunk = qsizetype{1} << 20;

}  // namespace

TranscriptWindow::TranscriptWindow(const Transcript& transcript, QWidget* parent)
    : QWidget(parent, Qt::Window), transcript_(transcript) {
    setObjectName(QStringLiteral("TranscriptWindow"));
    setWindowTitle(tr("Transcript"));
    resize(900, 520);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    capture_ = new QPushButton(tr("Capture to file…"), this);
    capture_->setObjectName(QStringLiteral("capture"));
    withBacklog_ = new QCheckBox(tr("with what is shown"), this);
    withBacklog_->setObjectName(QStringLiteral("withBacklog"));
    withBacklog_->setChecked(true);
    captureState_ = new QLabel(tr("Not capturing"), this);
    captureState_->setObjectName(QStringLiteral("captureState"));
    saveState_ = new QLabel(this);
    saveState_->setObjectName(QStringLiteral("saveState"));
    hex_ = new QCheckBox(tr("Received in hex"), this);
    hex_->setObjectName(QStringLiteral("hex"));
    reopen_ = new QCheckBox(tr("Reopen when the adapter comes back"), this);
    reopen_->setObjectName(QStringLiteral("reopen"));
    reopenState_ = new QLabel(this);
    reopenState_->setObjectName(QStringLiteral("reopenState"));
    auto* save = new QPushButton(tr("Save…"), this);
    save->setObjectName(QStringLiteral("save"));
    auto* clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clear"));
    bar->addWidget(capture_);
    bar->addWidget(withBacklog_);
    bar->addWidget(captureState_, 1);
    bar->addWidget(hex_);
    bar->addWidget(saveState_);
    bar->addWidget(save);
    bar->addWidget(clear);
    layout->addLayout(bar);
    auto* reopenBar = new QHBoxLayout;
    reopenBar->addWidget(reopen_);
    reopenBar->addWidget(reopenState_, 1);
    layout->addLayout(reopenBar);

    view_ = new TranscriptView(transcript, this);
    view_->setObjectName(QStringLiteral("transcriptView"));
    layout->addWidget(view_, 1);

    findBar_ = new QWidget(this);
    auto* find = new QHBoxLayout(findBar_);
    find->setContentsMargins(0, 0, 0, 0);
    auto* findLabel = new QLabel(tr("&Find:"), findBar_);
    findText_ = new QLineEdit(findBar_);
    findText_->setObjectName(QStringLiteral("findText"));
    findLabel->setBuddy(findText_);
    auto* next = new QPushButton(tr("&Next"), findBar_);
    auto* previous = new QPushButton(tr("&Previous"), findBar_);
    findState_ = new QLabel(findBar_);
    findState_->setObjectName(QStringLiteral("findState"));
    find->addWidget(findLabel);
    find->addWidget(findText_, 1);
    find->addWidget(next);
    find->addWidget(previous);
    find->addWidget(findState_);
    layout->addWidget(findBar_);
    findBar_->hide();

    setTabOrder(capture_, withBacklog_);
    setTabOrder(withBacklog_, hex_);
    setTabOrder(hex_, save);
    setTabOrder(save, clear);
    setTabOrder(clear, reopen_);
    setTabOrder(reopen_, view_);
    setTabOrder(view_, findText_);

    connect(capture_, &QPushButton::clicked, this, [this] {
        if (capturing_)
            emit captureStopRequested();
        else
            emit captureWanted();
    });
    connect(hex_, &QCheckBox::toggled, this, [this](bool on) {
        view_->setReceivedInHex(on);
        emit receivedInHexToggled(on);
    });
    connect(reopen_, &QCheckBox::toggled, this, &TranscriptWindow::reopenToggled);
    connect(save, &QPushButton::clicked, this, &TranscriptWindow::save);
    connect(clear, &QPushButton::clicked, this, &TranscriptWindow::clearRequested);
    connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(findText_, &QLineEdit::textEdited, this, [this] {
        cancelFind();
        findState_->clear();
    });
    connect(findText_, &QLineEdit::returnPressed, this,
            [this] { findNext(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });

    auto* findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, &TranscriptWindow::showFind);
    auto* nextKey = new QShortcut(QKeySequence::FindNext, this);
    connect(nextKey, &QShortcut::activated, this, [this] { findNext(false); });
    auto* previousKey = new QShortcut(QKeySequence::FindPrevious, this);
    connect(previousKey, &QShortcut::activated, this, [this] { findNext(true); });
    auto* closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), findBar_);
    closeFind->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeFind, &QShortcut::activated, this, [this] {
        findBar_->hide();
        view_->setFocus();
    });

    connect(view_, &TranscriptView::backgroundTaskProgress, this,
            &TranscriptWindow::backgroundTaskProgress);
    connect(view_, &TranscriptView::backgroundTaskFinished, this,
            &TranscriptWindow::backgroundTaskFinished);

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(tr("&Copy"), QKeySequence::Copy, view_, &TranscriptView::copy);
        menu.addAction(tr("Select All"), QKeySequence::SelectAll, view_,
                       &TranscriptView::selectAll);
        menu.addSeparator();
        menu.addAction(tr("&Find…"), QKeySequence::Find, this, &TranscriptWindow::showFind);
        menu.addAction(tr("Save…"), this, &TranscriptWindow::save);
        if (scriptMaker_)
            menu.addAction(tr("Save as script…"), this, &TranscriptWindow::saveAsScript);
        menu.exec(view_->mapToGlobal(at));
    });
}

TranscriptWindow::~TranscriptWindow() {
    if (saver_) saver_->cancel();
    saver_.reset();
}

void TranscriptWindow::cleared() {
    cancelFind();
    findState_->clear();
    view_->cleared();
}

// Dialogs set from outside win; otherwise the Qt ones are made at first use and kept for later
// calls.
trace::SaveDialogs& TranscriptWindow::dialogs() {
    if (dialogs_) return *dialogs_;
    if (!ownDialogs_) ownDialogs_ = std::make_unique<trace::QtSaveDialogs>();
    return *ownDialogs_;
}

void TranscriptWindow::showCapture(const QString& path, const QString& note) {
    capturing_ = !path.isEmpty();
    capture_->setText(capturing_ ? tr("Stop capture") : tr("Capture to file…"));
    // The backlog choice is read only when a capture is asked for, so it is locked while one runs.
    withBacklog_->setEnabled(!capturing_);
    captureState_->setText(note);
}

void TranscriptWindow::setReopenChecked(bool on) {
    // A change made here emits toggled like a click does, so reopenToggled goes out too; setting
    // the state it already has emits nothing.
    reopen_->setChecked(on);
}

void TranscriptWindow::showReopenState(const QString& text) {
    reopenState_->setText(text);
}

void TranscriptWindow::askCapture(const QString& suggestedPath) {
    const QString path = dialogs().askSavePath(this, suggestedPath);
    // A cancelled dialog gives an empty path and no signal, so the capture state stays as it was.
    if (!path.isEmpty()) emit captureRequested(path, withBacklog_->isChecked());
}

void TranscriptWindow::saveAsScript() {
    if (!scriptMaker_) return;
    const QString path = dialogs().askSavePath(this, QStringLiteral("session.kxs"));
    if (path.isEmpty()) return;
    LineFormat format;
    format.receivedInHex = view_->receivedInHex();
    format.withDate = true;
    QString lines;
    for (std::size_t i = 0; i < transcript_.size(); ++i)
        lines += transcript_.line(i, format) + u'\n';
    const QByteArray script = scriptMaker_(lines, windowTitle()).toUtf8();
    auto writer = platform::FileWriter::create(path.toStdString());
    QString failure;
    if (!writer) {
        failure = QString::fromStdString(writer.error().message);
    } else if (auto written = writer.value()->write(script.constData(),
                                                    static_cast<std::size_t>(script.size()));
               !written) {
        failure = QString::fromStdString(written.error().message);
    } else if (auto done = writer.value()->commit(); !done) {
        failure = QString::fromStdString(done.error().message);
    }
    if (!failure.isEmpty()) {
        dialogs().saveFailed(this, failure);
        return;
    }
    captureState_->setText(tr("Saved %1").arg(QFileInfo(path).fileName()));
}

void TranscriptWindow::save() {
    if (saver_) return;  // one at a time: the one under way shows its progress
    const QString path = dialogs().askSavePath(this, QStringLiteral("transcript.txt"));
    if (path.isEmpty()) return;
    LineFormat format;
    format.receivedInHex = view_->receivedInHex();
    format.withDate = true;
    const QString name = QFileInfo(path).fileName();
    auto file = platform::FileWriter::create(path.toStdString(), openPort_.toStdString());
    if (!file) {
        saveState_->setText(tr("Not saved"));
        dialogs().saveFailed(this, QString::fromStdString(file.error().message));
        return;
    }
    platform::BackgroundWriter::Options options;
    options.leftBehind =
        QStringLiteral("a file is left as it was, a device or FIFO keeps what it took");
    options.what = QStringLiteral("the save to ") + path;
    saver_ = std::make_unique<platform::BackgroundWriter>(
        platform::BackgroundWriter::saving(std::move(file).value()), std::move(options));
    connect(saver_.get(), &platform::BackgroundWriter::progress, this,
            [this, name](int percent) { emit backgroundTaskProgress(name, percent); });
    connect(saver_.get(), &platform::BackgroundWriter::ended, this,
            [this, name](const QString& failure) {
                saver_.release()->deleteLater();  // it is emitting
                emit backgroundTaskFinished(name);
                if (failure.isEmpty()) {
                    saveState_->setText(tr("Saved %1").arg(name));
                    return;
                }
                saveState_->setText(tr("Not saved"));
                dialogs().saveFailed(this, failure);
            });
    platform::ThreadStarter* threads = threads_;
    if (!threads) {
        if (!ownThreads_) ownThreads_ = std::make_unique<platform::StdThreadStarter>();
        threads = ownThreads_.get();
    }
    saveState_->setText(tr("Saving %1…").arg(name));
    emit backgroundTaskProgress(name, 0);
    // A copy that shares the bytes, written on the writer's thread; the window goes on.
    auto started = saver_->start(*threads, [lines = transcript_.snapshot(),
                                            format](const platform::BackgroundWriter::Put& put) {
        QByteArray batch;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            batch += lines.line(i, format).toUtf8();
            batch += '\n';
            if (batch.size() >= kChunk || i + 1 == lines.size()) {
                if (!put(batch, static_cast<int>((i + 1) * 100 / lines.size()))) return;
                batch.clear();
            }
        }
    });
    if (!started) {
        saver_.reset();
        emit backgroundTaskFinished(name);
        saveState_->setText(tr("Not saved"));
        dialogs().saveFailed(this, QString::fromStdString(started.error().message));
        return;
    }
    saver_->stop();  // everything there is comes from the snapshot
}

void TranscriptWindow::showFind() {
    findBar_->show();
    findText_->setFocus();
    // Selecting the old text lets the operator type a new needle straight over it.
    findText_->selectAll();
}

void TranscriptWindow::cancelFind() {
    if (!find_) return;
    delete find_.data();
    emit backgroundTaskFinished(tr("Finding"));
}

void TranscriptWindow::findNext(bool backwards) {
    const QString needle = findText_->text();
    if (needle.isEmpty()) return showFind();
    cancelFind();  // superseded
    const std::int64_t at = view_->currentLine();
    const std::int64_t from = at < 0 ? (backwards ? -1 : 0) : (backwards ? at - 1 : at + 1);
    const QString task = tr("Finding");
    LineJob* job = LineJob::find(transcript_.snapshot(), needle, from, backwards,
                                 view_->textFormat(), this, findPace_);
    find_ = job;
    findState_->setText(tr("Searching…"));
    connect(job, &LineJob::progress, this, [this, task](int percent) {
        findState_->setText(tr("Searching… %1 %").arg(percent));
        emit backgroundTaskProgress(task, percent);
    });
    connect(job, &LineJob::found, this, [this, job, task](std::int64_t found) {
        job->deleteLater();
        find_ = nullptr;
        emit backgroundTaskFinished(task);
        if (found < 0)
            findState_->setText(tr("Not found"));
        else {
            findState_->clear();
            view_->setCurrentLine(found);
        }
        emit findFinished(found);
    });
    emit backgroundTaskProgress(task, 0);
}

}  // namespace transcript
