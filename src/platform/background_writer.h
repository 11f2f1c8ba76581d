// The program's one background writer of files: the logs' saves, the transcript's save and the
// capture all write through it, on a thread from the injected starter, so that the window never
// waits for a file.
//
// Principles of operation: the thread first runs the producer, if any (a save writes its
// snapshot there, chunk by chunk, with how far it has got), then writes what the UI thread
// appends (a capture) until stop(), syncing at once when asked and otherwise at least every
// `syncEvery`, then finishes the output (a save's commit). A failing output (a full disk, a
// reader gone, a file deleted) ends the writer with the system's reason. The queue of appended
// bytes is bounded: the append that would pass the bound ends the writer at once, with the
// reason, whatever the thread is doing; the thread goes on writing what was accepted while
// the writer lives.
//
// Ending: ended(reason) is emitted once, on the UI thread, as soon as the writer is over for
// its owner (the thread may still be writing what it had accepted). Destroying the writer never
// waits on a write that does not return: one that ended on a failure, or was cancelled, gives
// the output up at once; a stopped one gets `endBound` to write what is queued, then is given
// up. A give-up that loses bytes says so on standard error; the file keeps what was written
// (a save's temporary file goes). The thread holds nothing of the writer object: it ends
// promptly once given up (the outputs' writes wait where a give-up wakes them), so the
// starter's joins at the program's end do not hang.
//
// Threading: made, fed, stopped and destroyed on the UI thread; the signals come there.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/append_file.h"
#include "platform/file_writer.h"
#include "platform/result.h"
#include "platform/threads.h"

namespace platform {

class BackgroundWriter : public QObject {
    Q_OBJECT
  public:
    // What the thread writes into. write, sync and finish on the writer thread; giveUp from any.
    class Output {
      public:
        virtual ~Output() = default;
        virtual Status write(const char* data, std::size_t n) = 0;
        virtual Status sync() = 0;
        // After the last write (a save's commit); not after a failure or a cancel.
        virtual Status finish() = 0;
        virtual void giveUp() = 0;
    };
    // A save: the file appears whole at finish().
    static std::unique_ptr<Output> saving(std::unique_ptr<FileWriter> file);
    // A capture: the file is what was written so far.
    static std::unique_ptr<Output> appending(std::unique_ptr<AppendFile> file);

    // Writes `chunk` on the writer thread, `percent` (0–100, or -1: not known) far through the
    // producer's work; false once the writer is over (given up or failed): the producer
    // returns then.
    using Put = std::function<bool(const QByteArray& chunk, int percent)>;
    using Producer = std::function<void(const Put& put)>;

    struct Options {
        // The most appended bytes waiting to be written before the writer ends.
        std::size_t queueLimit = std::size_t{16} << 20;
        // The longest written bytes wait for their sync.
        std::chrono::milliseconds syncEvery{1000};
        // How long destroying a stopped writer lets it write what is queued.
        std::chrono::milliseconds endBound{250};
        // What is written, for the line on standard error when bytes are given up ("the
        // capture to /tmp/x.log").
        QString what;
        // What a give-up leaves behind, for that line.
        QString leftBehind = QStringLiteral("the file holds what was written before");
        // The reason when the queue's bound is passed.
        std::function<QString(std::size_t queuedBytes)> tooSlow;
    };

    BackgroundWriter(std::unique_ptr<Output> output, Options options, QObject* parent = nullptr);
    ~BackgroundWriter() override;
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Starts the thread, once: the producer first, then the appended bytes. The error when no
    // thread could be started (the writer is then over, ended() not emitted).
    Status start(ThreadStarter& threads, Producer producer = {});
    // Queues bytes for the thread; `syncNow`: synced as soon as written. False once the writer
    // is over (the bytes are not written; ended() says why). Never waits on the output.
    bool append(QByteArray bytes, bool syncNow);
    // No more bytes are taken; what is queued is written and synced, the output finished, then
    // ended() with an empty reason. Returns at once.
    void stop();
    // Gives up at once: nothing more is written, the output is not finished (a save leaves no
    // file), ended() follows with the reason.
    void cancel();
    // Taking bytes: started and not over.
    bool running() const;
    // Bytes written so far.
    std::uint64_t written() const;

  signals:
    void progress(int percent);
    // The writer is over: empty after stop() once everything is written, else why.
    void ended(const QString& reason);

  protected:
    bool event(QEvent* event) override;

  private:
    struct State;
    static void run(const std::shared_ptr<State>& state, const Producer& producer);

    std::shared_ptr<State> state_;
    bool started_ = false;
    bool endedSent_ = false;  // UI thread only
    int shownPercent_ = -1;   // UI thread only
};

}  // namespace platform
