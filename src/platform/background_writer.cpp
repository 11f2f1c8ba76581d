#include "platform/background_writer.h"

#include <QCoreApplication>
#include <QEvent>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/failure_report.h"

namespace platform {
namespace {

// Appended bytes this many are written without waiting for the next sync.
constexpr std::size_t kBatch = std::size_t{256} * 1024;

QString reasonOf(const Error& error) {
    return QString::fromStdString(error.message);
}

QEvent::Type newsEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class SavingOutput : public BackgroundWriter::Output {
  public:
    explicit SavingOutput(std::unique_ptr<FileWriter> file) : file_(std::move(file)) {}
    Status write(const char* data, std::size_t n) override { return file_->write(data, n); }
    Status sync() override { return Status::success(); }  // the commit flushes
    Status finish() override { return file_->commit(); }
    void giveUp() override { file_->giveUp(); }

  private:
    std::unique_ptr<FileWriter> file_;
};

class AppendingOutput : public BackgroundWriter::Output {
  public:
    explicit AppendingOutput(std::unique_ptr<AppendFile> file) : file_(std::move(file)) {}
    Status write(const char* data, std::size_t n) override { return file_->write(data, n); }
    Status sync() override { return file_->sync(); }
    Status finish() override { return Status::success(); }  // the last sync was the end
    void giveUp() override { file_->giveUp(); }

  private:
    std::unique_ptr<AppendFile> file_;
};

}  // namespace

std::unique_ptr<BackgroundWriter::Output> BackgroundWriter::saving(
    std::unique_ptr<FileWriter> file) {
    return std::make_unique<SavingOutput>(std::move(file));
}

std::unique_ptr<BackgroundWriter::Output> BackgroundWriter::appending(
    std::unique_ptr<AppendFile> file) {
    return std::make_unique<AppendingOutput>(std::move(file));
}

// What the thread and the writer object share; the thread keeps it alive after the object.
struct BackgroundWriter::State {
    State(std::unique_ptr<Output> out, Options opts)
        : output(std::move(out)), options(std::move(opts)) {}

    const std::unique_ptr<Output> output;  // given up from any thread, else the writer's
    const Options options;
    std::atomic<std::uint64_t> written{0};

    std::mutex mutex;
    std::condition_variable wake;  // the thread: lines, a sync or the stop
    std::condition_variable threadOver;
    std::deque<QByteArray> queue;
    std::size_t queued = 0;
    bool syncWanted = false;
    bool stopping = false;   // no more bytes are taken
    bool over = false;       // over for the owner: a failure, a cancel, or the thread's end
    bool cancelled = false;  // nothing more is written, nothing finished
    bool threadEnded = false;
    QString reason;
    int percent = -1;
    BackgroundWriter* owner = nullptr;  // null once the object is going

    // Under the mutex: tells the owner there is news (Qt's queue orders this post and the
    // event() that takes the mutex, in a way ThreadSanitizer cannot see: hence the lock).
    void tellLocked() {
        if (owner) QCoreApplication::postEvent(owner, new QEvent(newsEvent()));
    }
    // Under the mutex: the writer is over for its owner, for `why` (the first reason holds).
    void endLocked(const QString& why) {
        stopping = true;
        if (!over) {
            over = true;
            reason = why;
        }
        wake.notify_all();
        tellLocked();
    }
    void fail(const QString& why) {
        std::lock_guard lock(mutex);
        endLocked(why);
    }

    // --- the writer thread's side ---
    bool isCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    // Writes `bytes`; false (with the reason kept) when the output failed or was given up.
    bool write(const QByteArray& bytes) {
        if (bytes.isEmpty()) return true;
        if (isCancelled()) return false;
        if (auto done = output->write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            !done) {
            fail(reasonOf(done.error()));
            return false;
        }
        written += static_cast<std::uint64_t>(bytes.size());
        unsynced = true;
        return true;
    }
    bool sync() {
        unsynced = false;
        lastSync = std::chrono::steady_clock::now();
        if (auto synced = output->sync(); !synced) {
            fail(reasonOf(synced.error()));
            return false;
        }
        return true;
    }
    // The producer's chunks, with how far it has got; false when the writer is over.
    bool produce(const Producer& producer) {
        bool ok = true;
        int lastPercent = -1;
        producer([&](const QByteArray& chunk, int percent) {
            ok = ok && write(chunk);
            if (ok && percent != lastPercent) {
                lastPercent = percent;
                std::lock_guard lock(mutex);
                this->percent = percent;
                tellLocked();
            }
            return ok;
        });
        return ok;
    }
    // The appended bytes until the stop; false when the writer is over otherwise.
    bool writeQueue() {
        lastSync = std::chrono::steady_clock::now();
        for (;;) {
            std::deque<QByteArray> lines;
            bool syncNow = false;
            bool last = false;
            {
                std::unique_lock lock(mutex);
                wake.wait_until(lock, lastSync + options.syncEvery, [&] {
                    return stopping || cancelled || syncWanted || queued >= kBatch;
                });
                if (cancelled) return false;
                lines.swap(queue);
                queued = 0;
                syncNow = std::exchange(syncWanted, false);
                last = stopping;
            }
            const bool due = std::chrono::steady_clock::now() - lastSync >= options.syncEvery;
            QByteArray batch;
            for (const QByteArray& line : lines) batch += line;
            if (!write(batch)) return false;
            // Due once a second even with nothing new: a sync is also how a file deleted
            // meanwhile is noticed.
            if (((unsynced && (syncNow || last)) || due) && !sync()) return false;
            if (last) return true;
        }
    }
    bool unsynced = false;                           // the thread's
    std::chrono::steady_clock::time_point lastSync;  // the thread's
};

BackgroundWriter::BackgroundWriter(std::unique_ptr<Output> output, Options options, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>(std::move(output), std::move(options))) {
    state_->owner = this;
}

BackgroundWriter::~BackgroundWriter() {
    std::unique_lock lock(state_->mutex);
    state_->owner = nullptr;
    if (!started_ || state_->threadEnded) return;
    if (!state_->cancelled && !state_->over) {
        state_->stopping = true;
        state_->wake.notify_all();
        state_->threadOver.wait_for(lock, state_->options.endBound,
                                    [this] { return state_->threadEnded; });
        if (state_->threadEnded) return;
    }
    // What is left is given up: a write under way returns at once, the thread ends on its own.
    const std::size_t lost = state_->queued;
    state_->cancelled = true;
    state_->queue.clear();
    state_->queued = 0;
    state_->wake.notify_all();
    lock.unlock();
    state_->output->giveUp();
    const QString& left = state_->options.leftBehind;
    reportFailure(
        QStringLiteral("gave up writing %1:").arg(state_->options.what),
        lost > 0 ? QStringLiteral("%1 bytes were never written; %2").arg(lost).arg(left) : left);
}

Status BackgroundWriter::start(ThreadStarter& threads, Producer producer) {
    if (started_) return Status::success();
    started_ = true;
    auto state = state_;
    auto started = threads.start([state, producer = std::move(producer)] { run(state, producer); });
    if (!started) {
        std::lock_guard lock(state_->mutex);
        state_->stopping = state_->over = state_->threadEnded = true;
        state_->reason = reasonOf(started.error());
    }
    return started;
}

bool BackgroundWriter::append(QByteArray bytes, bool syncNow) {
    std::unique_lock lock(state_->mutex);
    if (state_->stopping) return false;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (state_->queued + size > state_->options.queueLimit) {
        // The medium does not keep up: over now, not when its write returns (it may never).
        const QString why = state_->options.tooSlow ? state_->options.tooSlow(state_->queued)
                                                    : QStringLiteral("the medium does not keep up");
        state_->endLocked(why);
        return false;
    }
    state_->queued += size;
    state_->queue.push_back(std::move(bytes));
    state_->syncWanted = state_->syncWanted || syncNow;
    if (syncNow || state_->queued >= kBatch) state_->wake.notify_all();
    return true;
}

void BackgroundWriter::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
}

void BackgroundWriter::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->queue.clear();
        state_->queued = 0;
        state_->endLocked(QStringLiteral("cancelled"));
    }
    state_->output->giveUp();
}

bool BackgroundWriter::running() const {
    std::lock_guard lock(state_->mutex);
    return started_ && !state_->stopping;
}

std::uint64_t BackgroundWriter::written() const {
    return state_->written.load();
}

bool BackgroundWriter::event(QEvent* event) {
    bool news;
    int percent;
    bool over;
    QString reason;
    {
        std::lock_guard lock(state_->mutex);  // see tellLocked()
        news = event->type() == newsEvent();
        percent = state_->percent;
        over = state_->over;
        reason = state_->reason;
    }
    if (!news) return QObject::event(event);
    if (percent != shownPercent_ && !endedSent_) {
        shownPercent_ = percent;
        emit progress(percent);
    }
    if (over && !endedSent_) {
        endedSent_ = true;
        emit ended(reason);
    }
    return true;
}

void BackgroundWriter::run(const std::shared_ptr<State>& state, const Producer& producer) {
    State& s = *state;
    bool ok = !producer || s.produce(producer);
    ok = ok && s.writeQueue();
    if (ok && !s.isCancelled()) {
        if (auto finished = s.output->finish(); !finished) s.fail(reasonOf(finished.error()));
    }
    std::lock_guard lock(s.mutex);
    s.threadEnded = true;
    s.endLocked(s.reason);
    s.threadOver.notify_all();
}

}  // namespace platform
