#include "transcript/capture.h"

#include <utility>

#include "platform/std_threads.h"

namespace transcript {
namespace {

// The backlog is handed to the writer this much at a time.
constexpr qsizetype kChunk = qsizetype{256} * 1024;

QString tooSlow(std::size_t queued) {
    return QStringLiteral("the disk does not keep up: %1 MB waiting to be written")
        .arg(static_cast<double>(queued) / (1 << 20), 0, 'f', 1);
}

}  // namespace

platform::Result<std::unique_ptr<Capture>> Capture::open(const QString& path, Options options) {
    if (!options.open) {
        options.open = [](const std::string& p, const std::string& port) {
            return platform::AppendFile::open(p, port);
        };
    }
    auto file = options.open(path.toStdString(), options.openPort);
    if (!file) return file.error();
    return std::unique_ptr<Capture>(new Capture(path, std::move(options), std::move(file).value()));
}

Capture::Capture(QString path, Options options, std::unique_ptr<platform::AppendFile> file)
    : path_(std::move(path)), options_(std::move(options)) {
    format_.withDate = true;
    format_.receivedInHex = options_.receivedInHex;
    platform::BackgroundWriter::Options writing;
    writing.queueLimit = options_.queueLimit;
    writing.syncEvery = options_.syncEvery;
    writing.what = QStringLiteral("the capture to ") + path_;
    writing.tooSlow = tooSlow;
    writer_ = std::make_unique<platform::BackgroundWriter>(
        platform::BackgroundWriter::appending(std::move(file)), std::move(writing));
    connect(writer_.get(), &platform::BackgroundWriter::ended, this, &Capture::stopped);
}

Capture::~Capture() {
    // The writer goes first (its thread given up if it must be), then a starter of our own.
    writer_.reset();
}

void Capture::begin(std::optional<Transcript> backlog) {
    if (begun_) return;
    begun_ = true;
    platform::ThreadStarter* threads = options_.threads;
    if (!threads) {
        ownThreads_ = std::make_unique<platform::StdThreadStarter>();
        threads = ownThreads_.get();
    }
    platform::BackgroundWriter::Producer producer;
    if (backlog || !early_.isEmpty()) {
        producer = [backlog = std::move(backlog), early = std::exchange(early_, {}),
                    format = format_](const platform::BackgroundWriter::Put& put) {
            QByteArray batch;
            for (std::size_t i = 0; backlog && i < backlog->size(); ++i) {
                batch += backlog->line(i, format).toUtf8();
                batch += '\n';
                if (batch.size() >= kChunk) {
                    if (!put(batch, -1)) return;
                    batch.clear();
                }
            }
            batch += early;
            put(batch, -1);
        };
    }
    if (auto started = writer_->start(*threads, std::move(producer)); !started) {
        const QString reason = QString::fromStdString(started.error().message);
        QMetaObject::invokeMethod(
            this, [this, reason] { emit stopped(reason); }, Qt::QueuedConnection);
        return;
    }
    if (earlySync_) writer_->append(QByteArray(), true);
}

bool Capture::running() const {
    return !begun_ || writer_->running();
}

bool Capture::append(const Transcript& from, std::size_t i, bool syncNow) {
    QByteArray line = from.line(i, format_).toUtf8();
    line += '\n';
    if (!begun_) {
        early_ += line;
        earlySync_ = earlySync_ || syncNow;
        return true;
    }
    return writer_->append(std::move(line), syncNow);
}

void Capture::stop() {
    // Stopped before it began: nothing is written, nothing more taken.
    begun_ = true;
    writer_->stop();
}

}  // namespace transcript
