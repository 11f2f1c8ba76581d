// Capture to a file: every transcript line, as it happens, written by a thread of its own.
//
// Principles of operation: the window's thread hands each line over (append(), which never
// waits on the disk) into a bounded queue; the writer thread writes what is queued, and
// syncs it to the medium at once after a command and otherwise at least once a second, so
// that a crash or a power cut loses at most the last second. A failing disk (full, removed,
// read-only) stops the capture with the system's reason. A disk that cannot keep up stops it
// too, once the queue holds its bound: lines are never dropped without the capture saying so.
// What the transcript held before the start may be written first, from a snapshot, on the
// writer thread.
//
// Threading: a Capture is made, fed and stopped on one thread (the UI thread); stopped() is
// emitted from the writer thread (connect it queued).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/append_file.h"
#include "platform/result.h"
#include "transcript/transcript.h"

namespace transcript {

class Capture : public QObject {
    Q_OBJECT
  public:
    using Opener =
        std::function<platform::Result<std::unique_ptr<platform::AppendFile>>(const std::string&)>;

    struct Options {
        // The most the queue holds before the capture stops (bytes of text).
        std::size_t queueLimit = 16u << 20;
        // The longest a written line waits for its sync.
        std::chrono::milliseconds syncEvery{1000};
        // How lines are written (always with the date).
        bool receivedInHex = false;
        // Opens the file; the system's AppendFile unless set (tests fail it on cue).
        Opener open;
    };

    // Opens `path` (on the calling thread, so that a name that cannot be written fails
    // here). Nothing is written before begin().
    static platform::Result<std::unique_ptr<Capture>> open(const QString& path, Options options);
    // Starts the writer, once; connect stopped() first, since a failing disk may stop it at
    // once. `backlog`: lines written before any appended later.
    void begin(std::optional<Transcript> backlog = {});
    // Waits for the writer to write what is queued (the program's end; a stop first).
    ~Capture() override;

    // Queues event i of `from` as a line; `syncNow` after a command. False once stopped (the
    // line is not written; the capture has said why). Lines queued before begin() are
    // written after the backlog.
    bool append(const Transcript& from, std::size_t i, bool syncNow);
    // Stops the capture: what is queued is still written and synced, then the file closed.
    // Returns at once.
    void stop();

    const QString& path() const { return path_; }
    bool running() const;
    // Bytes written to the file so far.
    std::uint64_t written() const { return written_.load(); }

  signals:
    // The writer ended: reason is empty after stop(), else why the capture stopped.
    void stopped(const QString& reason);

  private:
    Capture(QString path, Options options, std::unique_ptr<platform::AppendFile> file);
    void run(std::optional<Transcript> backlog);
    // Writes a batch; false (with the reason kept) when the file failed.
    bool writeBatch(const QByteArray& batch);
    void fail(const QString& reason);

    QString path_;
    Options options_;
    std::unique_ptr<platform::AppendFile> file_;
    LineFormat format_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> queue_;
    std::size_t queued_ = 0;
    bool syncWanted_ = false;
    bool ended_ = false;  // no more lines are taken
    QString reason_;

    std::atomic<std::uint64_t> written_{0};
    std::thread writer_;
};

}  // namespace transcript
