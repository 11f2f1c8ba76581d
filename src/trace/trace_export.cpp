#include "trace/trace_export.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <utility>

#include "platform/file_writer.h"
#include "platform/std_threads.h"

namespace trace {

namespace {

// Text is produced and written this much at a time.
constexpr qint64 kChunkChars = 1 << 18;

}  // namespace

TraceExport* TraceExport::save(TraceText snapshot, qint64 from, qint64 to, const Target& target,
                               QObject* parent) {
    auto* job = new TraceExport(Kind::Save, std::move(snapshot), from, to, parent);
    job->startSave(target);
    return job;
}

TraceExport* TraceExport::copy(TraceText snapshot, qint64 from, qint64 to, QObject* parent) {
    auto* job = new TraceExport(Kind::Copy, std::move(snapshot), from, to, parent);
    job->thread_ = std::thread([job] { job->run(); });
    return job;
}

TraceExport::TraceExport(Kind, TraceText snapshot, qint64 from, qint64 to, QObject* parent)
    : QObject(parent), snapshot_(std::move(snapshot)), from_(from), to_(to) {}

TraceExport::~TraceExport() {
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
    if (writer_) writer_->cancel();
    writer_.reset();
}

void TraceExport::startSave(const Target& target) {
    const auto failLater = [this](const QString& why) { report(false, why); };
    auto file =
        platform::FileWriter::create(target.path.toStdString(), target.openPort.toStdString());
    if (!file) return failLater(QString::fromStdString(file.error().message));
    platform::BackgroundWriter::Options options;
    options.leftBehind =
        QStringLiteral("a file is left as it was, a device or FIFO keeps what it took");
    options.what = QStringLiteral("the save to ") + target.path;
    writer_ = std::make_unique<platform::BackgroundWriter>(
        platform::BackgroundWriter::saving(std::move(file).value()), std::move(options));
    connect(writer_.get(), &platform::BackgroundWriter::progress, this, [this](int percent) {
        if (percent != shownPercent_) {
            shownPercent_ = percent;
            emit progress(percent);
        }
    });
    connect(writer_.get(), &platform::BackgroundWriter::ended, this,
            [this](const QString& why) { emit finished(why.isEmpty(), why); });
    platform::ThreadStarter* threads = target.threads;
    if (!threads) {
        ownThreads_ = std::make_unique<platform::StdThreadStarter>();
        threads = ownThreads_.get();
    }
    const TraceText snapshot = snapshot_;
    const qint64 from = from_, to = to_;
    auto started = writer_->start(*threads, [snapshot, from, to](const auto& put) {
        const qint64 total = std::max<qint64>(to - from, 1);
        qint64 done = 0;
        snapshot.forEachUtf8Chunk(from, to, kChunkChars, [&](const char* data, std::size_t n) {
            // Progress counts characters; a chunk of UTF-8 holds at least as many bytes.
            done = std::min(to - from, done + kChunkChars);
            return put(QByteArray(data, static_cast<qsizetype>(n)),
                       static_cast<int>(done * 100 / total));
        });
    });
    if (!started) return failLater(QString::fromStdString(started.error().message));
    writer_->stop();  // everything there is comes from the producer
}

namespace {

QEvent::Type newsEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// Worker: there is news for the UI thread.
void TraceExport::tell() {
    // Posted under the lock that event() takes before it looks at the event: Qt's queue orders
    // the two, but in a way ThreadSanitizer cannot see.
    std::lock_guard lock(mutex_);
    QCoreApplication::postEvent(this, new QEvent(newsEvent()));
}

// Worker: how far the job has got, when the percentage moved; false once it is cancelled.
bool TraceExport::step(qint64 done) {
    if (cancelled_) return false;
    const qint64 total = std::max<qint64>(to_ - from_, 1);
    const int percent = static_cast<int>(done * 100 / total);
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        {
            std::lock_guard lock(mutex_);
            percent_ = percent;
        }
        tell();
    }
    return true;
}

// Worker: the job has ended.
void TraceExport::report(bool ok, QString result) {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        ok_ = ok;
        result_ = std::move(result);
    }
    tell();
}

bool TraceExport::event(QEvent* event) {
    bool news;
    {
        std::lock_guard lock(mutex_);  // see tell()
        news = event->type() == newsEvent();
    }
    if (!news) return QObject::event(event);
    int percent;
    bool done, ok;
    QString result;
    {
        std::lock_guard lock(mutex_);
        percent = percent_;
        done = std::exchange(done_, false);
        ok = ok_;
        result = std::move(result_);
    }
    if (percent != shownPercent_) {
        shownPercent_ = percent;
        emit progress(percent);
    }
    if (done) emit finished(ok, result);
    return true;
}

void TraceExport::run() {
    // A copy's thread (a save is the writer's: startSave).
    qint64 done = 0;
    QString text;
    text.reserve(to_ - from_);
    const bool whole = snapshot_.forEachChunk(from_, to_, kChunkChars, [&](QStringView part) {
        text += part;
        done += part.size();
        return step(done);
    });
    if (whole) report(true, std::move(text));
}

}  // namespace trace
