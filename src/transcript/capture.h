// Capture to a file: every transcript line, as it happens, written in the background.
//
// Principles of operation: the window's thread hands each line over (append(), which never
// waits on the disk) to the program's background writer (platform/background_writer.h), whose
// thread writes it and syncs it to the medium at once after a command and otherwise at least
// once a second, so that a crash or a power cut loses at most the last second. A failing disk
// (full, removed, read-only, a reader gone from a pipe, the file deleted) stops the capture
// with the system's reason. A disk that cannot keep up stops it too, the moment the queue
// holds its bound, whatever the writer is doing: lines are never dropped without the capture
// saying so. What the transcript held before the start may be written first, from a snapshot,
// on the writer thread.
//
// Threading: a Capture is made, fed, stopped and destroyed on one thread (the UI thread);
// stopped() is emitted there. Destroying it never waits on a write that does not return (the
// writer's contract): what cannot be written within a quarter of a second is given up, and
// standard error says so.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/append_file.h"
#include "platform/background_writer.h"
#include "platform/result.h"
#include "platform/threads.h"
#include "transcript/transcript.h"

namespace transcript {

class Capture : public QObject {
    Q_OBJECT
  public:
    using Opener = std::function<platform::Result<std::unique_ptr<platform::AppendFile>>(
        const std::string& path, const std::string& openPort)>;

    struct Options {
        // The most the queue holds before the capture stops (bytes of text).
        std::size_t queueLimit = std::size_t{16} << 20;
        // The longest a written line waits for its sync.
        std::chrono::milliseconds syncEvery{1000};
        // How lines are written (always with the date).
        bool receivedInHex = false;
        // The system path of the open port, which is refused as the file (empty: none open).
        std::string openPort;
        // Where the writer's thread comes from; a starter of the capture's own unless set.
        platform::ThreadStarter* threads = nullptr;
        // Opens the file; the system's AppendFile unless set (tests fail it on cue).
        Opener open;
    };

    // Opens `path` (on the calling thread without waiting for it, so that a name that cannot
    // be written fails here). Nothing is written before begin().
    static platform::Result<std::unique_ptr<Capture>> open(const QString& path, Options options);
    // Starts the writer, once; connect stopped() first, since a failing disk may stop it at
    // once. `backlog`: lines written before any appended later.
    void begin(std::optional<Transcript> backlog = {});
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
    std::uint64_t written() const { return writer_->written(); }

  signals:
    // The capture is over: reason is empty after stop() once everything is written, else why
    // it stopped (at once when the queue is full, before the writer has caught up).
    void stopped(const QString& reason);

  private:
    Capture(QString path, Options options, std::unique_ptr<platform::AppendFile> file);

    QString path_;
    Options options_;
    LineFormat format_;
    bool begun_ = false;
    // Lines appended before begin(), handed to the writer with the backlog.
    QByteArray early_;
    bool earlySync_ = false;
    // Declared before the writer, so that the writer is given up before its thread is joined.
    std::unique_ptr<platform::ThreadStarter> ownThreads_;
    std::unique_ptr<platform::BackgroundWriter> writer_;
};

}  // namespace transcript
