// Finding a line, or making the text of many, over a snapshot of the transcript on a thread
// of its own, so that a find or a copy on a transcript of any size leaves the window usable.
//
// The job reads a snapshot (Transcript::snapshot()), so the transcript goes on growing, and
// may be cleared, meanwhile. It reports on the thread that created it (the UI thread):
// progress now and then, and its result once. Destroying the job cancels it and waits for
// its thread; a result it had not yet delivered is never delivered. So whoever starts a new
// search, or clears the transcript, supersedes the old job by deleting it.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "transcript/transcript.h"

namespace transcript {

// Goes on while it answers true; told how many lines are done of how many.
using LineProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The first line from `from` on (backwards: from `from` down) whose text holds `needle`,
// ignoring case, wrapping around; -1 when none does (or the needle is empty); nothing when
// `goOn` said stop.
std::optional<std::int64_t> findLine(const Transcript& lines, const QString& needle,
                                     std::int64_t from, bool backwards, const LineFormat& format,
                                     const LineProgress& goOn = {});
// The text of lines [first, last], with '\n' between them; nothing when `goOn` said stop.
std::optional<QString> linesText(const Transcript& lines, std::size_t first, std::size_t last,
                                 const LineFormat& format, const LineProgress& goOn = {});

class LineJob : public QObject {
    Q_OBJECT
  public:
    // Called on the job's thread after each block of lines (tests pace the job with it).
    using Pace = std::function<void()>;

    static LineJob* find(Transcript snapshot, QString needle, std::int64_t from, bool backwards,
                         const LineFormat& format, QObject* parent, Pace pace = {});
    static LineJob* copy(Transcript snapshot, std::size_t first, std::size_t last,
                         const LineFormat& format, QObject* parent, Pace pace = {});
    ~LineJob() override;

  signals:
    void progress(int percent);
    // A find's result: the line, or -1.
    void found(std::int64_t line);
    // A copy's result.
    void copied(const QString& text);

  protected:
    bool event(QEvent* event) override;

  private:
    LineJob(Transcript snapshot, Pace pace, QObject* parent);
    void start(std::function<void()> body);
    bool step(std::size_t done, std::size_t total);
    void tell();

    const Transcript snapshot_;
    const Pace pace_;
    std::atomic<bool> cancelled_{false};
    int lastPercent_ = -1;  // worker thread only
    // What the worker tells the UI thread, handed over under the mutex (the event that says
    // there is news carries none itself).
    std::mutex mutex_;
    int percent_ = 0;
    std::optional<std::int64_t> found_;
    std::optional<QString> copied_;
    int shownPercent_ = -1;  // UI thread only
    std::thread thread_;
};

}  // namespace transcript
