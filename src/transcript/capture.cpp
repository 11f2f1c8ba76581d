/*
 * Writes transcript lines to a file on a thread of its own. append() formats a line and queues it
 * under the mutex; run() swaps the whole queue out under the same mutex, then writes and syncs
 * with the lock released. A stop, an overfull queue and a file error all set ended_, after which
 * append() refuses lines and run() winds down. Nothing reaches the file until begin() has started
 * the writer.
 */
#include "transcript/capture.h"

#include <utility>

namespace transcript {
namespace {

// A batch this large is written without waiting for the next sync.
constexpr std::size_t kBatch = std::size_t{256} * 1024;

QString reasonOf(const platform::Error& error) {
    return QString::fromStdString(error.message);
}

}  // namespace

platform::Result<std::unique_ptr<Capture>> Capture::open(const QString& path, Options options) {
    if (!options.open)
        options.open = [](const std::string& p) { return platform::AppendFile::open(p); };
    auto file = options.open(path.toStdString());
    if (!file) return file.error();
    return std::unique_ptr<Capture>(new Capture(path, std::move(options), std::move(file).value()));
}

void Capture::begin(std::optional<Transcript> backlog) {
    // The thread stays joinable until the destructor joins it, so a second call does nothing even
    // after the writer has ended.
    if (writer_.joinable()) return;
    writer_ =
        std::thread([this, backlog = std::move(backlog)]() mutable { run(std::move(backlog)); });
}

Capture::Capture(QString path, Options options, std::unique_ptr<platform::AppendFile> file)
    : path_(std::move(path)), options_(std::move(options)), file_(std::move(file)) {
    format_.withDate = true;
    format_.receivedInHex = options_.receivedInHex;
}

Capture::~Capture() {
    stop();
    if (writer_.joinable()) writer_.join();
}

bool Capture::running() const {
    std::lock_guard lock(mutex_);
    return !ended_;
}

bool Capture::append(const Transcript& from, std::size_t i, bool syncNow) {
    QByteArray line = from.line(i, format_).toUtf8();
    line += '\n';
    std::unique_lock lock(mutex_);
    if (ended_) return false;
    // A line that fits exactly is still taken. With the limit at 16777216 and 16777200 bytes
    // queued, a 30-byte line ends the capture; the queue is not cleared, so the writer still gets
    // those 16777200 bytes.
    if (queued_ + static_cast<std::size_t>(line.size()) > options_.queueLimit) {
        ended_ = true;
        reason_ = QStringLiteral("the disk does not keep up: %1 MB waiting to be written")
                      .arg(static_cast<double>(queued_) / (1 << 20), 0, 'f', 1);
        lock.unlock();
        wake_.notify_one();
        return false;
    }
    queued_ += static_cast<std::size_t>(line.size());
    queue_.push_back(std::move(line));
    syncWanted_ = syncWanted_ || syncNow;
    const bool wake = syncNow || queued_ >= kBatch;
    lock.unlock();
    if (wake) wake_.notify_one();
    return true;
}

void Capture::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or the writer could test its condition, miss the notification and
        // sleep on until its deadline.
        ended_ = true;
    }
    wake_.notify_one();
}

bool Capture::writeBatch(const QByteArray& batch) {
    if (batch.isEmpty()) return true;
    if (auto done = file_->write(batch.constData(), static_cast<std::size_t>(batch.size()));
        !done) {
        fail(reasonOf(done.error()));
        return false;
    }
    written_ += static_cast<std::uint64_t>(batch.size());
    return true;
}

void Capture::fail(const QString& reason) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // The first reason wins: a write error after the queue overflowed does not replace the
    // overflow message.
    if (reason_.isEmpty()) reason_ = reason;
    queue_.clear();
    queued_ = 0;
}

void Capture::run(std::optional<Transcript> backlog) {
    using Clock = std::chrono::steady_clock;
    bool ok = true;
    if (backlog) {
        QByteArray batch;
        for (std::size_t i = 0; ok && i < backlog->size(); ++i) {
            batch += backlog->line(i, format_).toUtf8();
            batch += '\n';
            if (static_cast<std::size_t>(batch.size()) >= kBatch) {
                ok = writeBatch(batch);
                batch.clear();
            }
        }
        ok = ok && writeBatch(batch);
        backlog.reset();
    }
    auto lastSync = Clock::now();
    bool unsynced = false;
    while (ok) {
        std::deque<QByteArray> lines;
        bool syncNow = false;
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, lastSync + options_.syncEvery,
                             [&] { return ended_ || syncWanted_ || queued_ >= kBatch; });
            lines.swap(queue_);
            queued_ = 0;
            syncNow = std::exchange(syncWanted_, false);
            // Read under the same lock as the swap: append() takes nothing once ended_ is set, so
            // this batch is certain to be the final one.
            last = ended_;
        }
        QByteArray batch;
        for (const QByteArray& line : lines) batch += line;
        ok = writeBatch(batch);
        unsynced = unsynced || !batch.isEmpty();
        if (ok && unsynced && (syncNow || last || Clock::now() - lastSync >= options_.syncEvery)) {
            if (auto synced = file_->sync(); !synced) {
                fail(reasonOf(synced.error()));
                ok = false;
            }
            unsynced = false;
        }
        // Moves the deadline on even when there was nothing to sync; left in the past, it would
        // make wait_until return at once and the loop spin.
        if (Clock::now() - lastSync >= options_.syncEvery || syncNow) lastSync = Clock::now();
        if (last) break;
    }
    QString reason;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        reason = reason_;
    }
    file_.reset();
    emit stopped(reason);
}

}  // namespace transcript
