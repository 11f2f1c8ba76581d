#include "trace/trace_export.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <utility>

#include "platform/file_writer.h"

namespace trace {

namespace {

// Text is produced and written this much at a time.
constexpr qint64 kChunkChars = 1 << 18;

}  // namespace

TraceExport* TraceExport::save(TraceText snapshot, qint64 from, qint64 to, const QString& path,
                               QObject* parent) {
    return new TraceExport(Kind::Save, std::move(snapshot), from, to, path, parent);
}

TraceExport* TraceExport::copy(TraceText snapshot, qint64 from, qint64 to, QObject* parent) {
    return new TraceExport(Kind::Copy, std::move(snapshot), from, to, QString(), parent);
}

TraceExport::TraceExport(Kind kind, TraceText snapshot, qint64 from, qint64 to, QString path,
                         QObject* parent)
    : QObject(parent),
      kind_(kind),
      snapshot_(std::move(snapshot)),
      from_(from),
      to_(to),
      path_(std::move(path)) {
    thread_ = std::thread([this] { run(); });
}

TraceExport::~TraceExport() {
    cancelled_ = true;
    thread_.join();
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
    qint64 done = 0;
    if (kind_ == Kind::Copy) {
        QString text;
        text.reserve(to_ - from_);
        const bool whole = snapshot_.forEachChunk(from_, to_, kChunkChars, [&](QStringView part) {
            text += part;
            done += part.size();
            return step(done);
        });
        if (whole) report(true, std::move(text));
        return;
    }
    auto writer = platform::FileWriter::create(path_.toStdString());
    if (!writer) {
        report(false, QString::fromStdString(writer.error().message));
        return;
    }
    platform::Status status;
    const bool whole =
        snapshot_.forEachUtf8Chunk(from_, to_, kChunkChars, [&](const char* data, std::size_t n) {
            status = writer.value()->write(data, n);
            // Progress counts characters; a chunk of UTF-8 holds at least as many bytes.
            done = std::min(to_ - from_, done + kChunkChars);
            return status.ok() && step(done);
        });
    if (!status) {
        report(false, QString::fromStdString(status.error().message));
        return;
    }
    if (!whole) return;  // cancelled: the temporary file goes with the writer
    status = writer.value()->commit();
    report(status.ok(), status.ok() ? QString() : QString::fromStdString(status.error().message));
}

}  // namespace trace
