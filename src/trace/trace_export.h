// Turning a stretch of a trace pane's content into text on a thread of its own, so that
// saving or copying a log of any size leaves the window usable.
//
// The job reads an immutable snapshot of the content (TraceText::snapshot()), so the pane goes
// on appending and editing meanwhile. It reports on the thread that created it (the UI
// thread): progress now and then, and once that it has finished. Destroying the job cancels
// it and waits for its thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

#include "trace/trace_text.h"

namespace trace {

class TraceExport : public QObject {
    Q_OBJECT
  public:
    enum class Kind { Save, Copy };

    // Writes the text of [from, to) as UTF-8 to the file at `path`.
    static TraceExport* save(TraceText snapshot, qint64 from, qint64 to, const QString& path,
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
    TraceExport(Kind kind, TraceText snapshot, qint64 from, qint64 to, QString path,
                QObject* parent);
    void run();
    bool step(qint64 done);
    void report(bool ok, QString result);
    void tell();

    const Kind kind_;
    const TraceText snapshot_;
    const qint64 from_;
    const qint64 to_;
    const QString path_;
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
    std::thread thread_;
};

}  // namespace trace
