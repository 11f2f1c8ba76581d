// Turning a stretch of a trace pane's content into text in the background, so that saving or
// copying a log of any size leaves the window usable.
//
// The job reads an immutable snapshot of the content (TraceText::snapshot()), so the pane goes
// on appending and editing meanwhile. A save is written by the program's background writer
// (platform/background_writer.h) on a thread of the injected starter; a copy builds its string
// on a thread of its own. The job reports on the thread that created it (the UI thread):
// progress now and then, and once that it has finished. Destroying the job cancels it: a copy
// waits for its thread, a save gives its file up without waiting on a write that does not
// return (the temporary file goes; a FIFO or device keeps what it took).
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/background_writer.h"
#include "platform/threads.h"
#include "trace/trace_text.h"

namespace trace {

class TraceExport : public QObject {
    Q_OBJECT
  public:
    enum class Kind { Save, Copy };

    // Where a save's thread comes from, and what it must not write to.
    struct Target {
        QString path;
        // The system path of the open port (empty: none), refused as the file.
        QString openPort;
        // A starter of the job's own unless set.
        platform::ThreadStarter* threads = nullptr;
    };
    // Writes the text of [from, to) as UTF-8 to the file at `target.path`.
    static TraceExport* save(TraceText snapshot, qint64 from, qint64 to, const Target& target,
                             QObject* parent);
    // Builds the text of [from, to) as one string.
    static TraceExport* copy(TraceText snapshot, qint64 from, qint64 to, QObject* parent);
    ~TraceExport() override;

  signals:
    void progress(int percent);
    // Save: `result` is empty on success, else why it failed. Copy: the text.
    void finished(bool ok, const QString& result);

  protected:
    bool event(QEvent* event) override;

  private:
    TraceExport(Kind kind, TraceText snapshot, qint64 from, qint64 to, QObject* parent);
    void startSave(const Target& target);
    void run();
    bool step(qint64 done);
    void report(bool ok, QString result);
    void tell();

    const TraceText snapshot_;
    const qint64 from_;
    const qint64 to_;
    std::atomic<bool> cancelled_{false};
    int lastPercent_ = -1;  // worker thread only
    // What the worker tells the UI thread, handed over under the mutex (the event that says
    // there is news carries none itself).
    std::mutex mutex_;
    int percent_ = 0;
    bool done_ = false;
    bool ok_ = false;
    QString result_;
    int shownPercent_ = -1;  // UI thread only
    std::thread thread_;     // a copy's
    // A save's; the starter declared first, so that the writer goes before its thread is joined.
    std::unique_ptr<platform::ThreadStarter> ownThreads_;
    std::unique_ptr<platform::BackgroundWriter> writer_;
};

}  // namespace trace
