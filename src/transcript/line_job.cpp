#include "transcript/line_job.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace transcript {
namespace {

// Lines made between two looks at whether to go on.
constexpr std::size_t kBlock = 4096;

QEvent::Type newsEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

std::optional<std::int64_t> findLine(const Transcript& lines, const QString& needle,
                                     std::int64_t from, bool backwards, const LineFormat& format,
                                     const LineProgress& goOn) {
    const auto n = static_cast<std::int64_t>(lines.size());
    if (needle.isEmpty() || n == 0) return -1;
    for (std::int64_t k = 0; k < n; ++k) {
        if (goOn && k % kBlock == 0 && k > 0 &&
            !goOn(static_cast<std::size_t>(k), static_cast<std::size_t>(n)))
            return std::nullopt;
        const std::int64_t i = ((backwards ? from - k : from + k) % n + n) % n;
        if (lines.line(static_cast<std::size_t>(i), format).contains(needle, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

std::optional<QString> linesText(const Transcript& lines, std::size_t first, std::size_t last,
                                 const LineFormat& format, const LineProgress& goOn) {
    QString out;
    const std::size_t total = last - first + 1;
    for (std::size_t i = first; i <= last; ++i) {
        const std::size_t done = i - first;
        if (goOn && done % kBlock == 0 && done > 0 && !goOn(done, total)) return std::nullopt;
        if (i != first) out += QChar(u'\n');
        out += lines.line(i, format);
    }
    return out;
}

LineJob::LineJob(Transcript snapshot, Pace pace, QObject* parent)
    : QObject(parent), snapshot_(std::move(snapshot)), pace_(std::move(pace)) {}

LineJob* LineJob::find(Transcript snapshot, QString needle, std::int64_t from, bool backwards,
                       const LineFormat& format, QObject* parent, Pace pace) {
    auto* job = new LineJob(std::move(snapshot), std::move(pace), parent);
    job->start([job, needle = std::move(needle), from, backwards, format] {
        const auto found =
            findLine(job->snapshot_, needle, from, backwards, format,
                     [job](std::size_t done, std::size_t total) { return job->step(done, total); });
        if (!found) return;
        {
            std::lock_guard lock(job->mutex_);
            job->found_ = found;
        }
        job->tell();
    });
    return job;
}

LineJob* LineJob::copy(Transcript snapshot, std::size_t first, std::size_t last,
                       const LineFormat& format, QObject* parent, Pace pace) {
    auto* job = new LineJob(std::move(snapshot), std::move(pace), parent);
    job->start([job, first, last, format] {
        auto text = linesText(
            job->snapshot_, first, last, format,
            [job](std::size_t done, std::size_t total) { return job->step(done, total); });
        if (!text) return;
        {
            std::lock_guard lock(job->mutex_);
            job->copied_ = std::move(text);
        }
        job->tell();
    });
    return job;
}

void LineJob::start(std::function<void()> body) {
    thread_ = std::thread(std::move(body));
}

LineJob::~LineJob() {
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
}

// Worker: there is news for the UI thread.
void LineJob::tell() {
    // Posted under the lock that event() takes before it looks at the event: Qt's queue orders
    // the two, but in a way ThreadSanitizer cannot see.
    std::lock_guard lock(mutex_);
    QCoreApplication::postEvent(this, new QEvent(newsEvent()));
}

// Worker: after a block of lines; false once the job is cancelled.
bool LineJob::step(std::size_t done, std::size_t total) {
    if (pace_) pace_();
    if (cancelled_) return false;
    const int percent = static_cast<int>(done * 100 / std::max<std::size_t>(total, 1));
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

bool LineJob::event(QEvent* event) {
    bool news;
    {
        std::lock_guard lock(mutex_);  // see tell()
        news = event->type() == newsEvent();
    }
    if (!news) return QObject::event(event);
    int percent;
    std::optional<std::int64_t> line;
    std::optional<QString> text;
    {
        std::lock_guard lock(mutex_);
        percent = percent_;
        line = std::exchange(found_, std::nullopt);
        text = std::exchange(copied_, std::nullopt);
    }
    if (percent != shownPercent_) {
        shownPercent_ = percent;
        emit progress(percent);
    }
    if (line) emit found(*line);
    if (text) emit copied(*text);
    return true;
}

}  // namespace transcript
