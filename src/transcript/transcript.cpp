#include "transcript/transcript.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/shown_text.h"

namespace transcript {
namespace {

std::int64_t microsecondsOf(const platform::Timestamp& at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.wall.time_since_epoch())
        .count();
}

// How many recent texts are looked up before a new one is kept.
constexpr std::size_t kRecentTexts = 16;

}  // namespace

// Text 0 is the empty text: intern() returns it for empty input and lead() tests for it. The zone
// is read once, so a later change of the system's zone does not affect the lines.
Transcript::Transcript() : zone_(QTimeZone::systemTimeZone()) {
    texts_.emplace_back();
}

std::uint64_t Transcript::store(const std::uint8_t* data, std::size_t n) {
    const std::uint64_t first = stored_;
    while (n > 0) {
        if (!chunk_ || chunkFill_ == kChunkSize) {
            chunk_ = std::make_shared<Chunk>();
            chunkFill_ = 0;
        }
        // With 10 bytes left in the chunk and n = 25, the first pass takes 10 and the rest goes
        // into a new chunk, as a second segment. Bytes already laid are not written again, so a
        // snapshot may go on reading them.
        const std::size_t take = std::min(n, kChunkSize - chunkFill_);
        std::uint8_t* at = chunk_->data + chunkFill_;
        std::memcpy(at, data, take);
        chunkFill_ += take;
        // Points at the new bytes but shares ownership of the whole chunk, which lives as long as
        // a segment refers to it.
        lay(std::shared_ptr<const std::uint8_t>(chunk_, at), take);
        data += take;
        n -= take;
    }
    return first;
}

void Transcript::lay(std::shared_ptr<const std::uint8_t> data, std::size_t n) {
    // An empty segment would share its start with the next; skipping it keeps the starts strictly
    // increasing.
    if (n == 0) return;
    if (!segments_.empty()) {
        const Segment& last = segments_.back();
        // Adjacent addresses are not enough to merge: the last segment keeps alive only its own
        // owner's memory, so both must share one owner. With that segment starting at 100 and
        // stored_ at 130, data must sit 30 bytes past the segment's pointer.
        const bool sameOwner = !last.data.owner_before(data) && !data.owner_before(last.data);
        if (sameOwner && last.data.get() + (stored_ - last.start) == data.get()) {
            stored_ += n;
            return;
        }
    }
    segments_.push_back(Segment{std::move(data), stored_});
    stored_ += n;
}

// Finds the last segment starting at or before offset: with starts 0, 40 and 90, offset 40 gives
// segment 1. There must be at least one segment, or the subtraction wraps around.
std::size_t Transcript::segmentAt(std::uint64_t offset) const {
    const auto it =
        std::upper_bound(segments_.begin(), segments_.end(), offset,
                         [](std::uint64_t at, const Segment& s) { return at < s.start; });
    return static_cast<std::size_t>(it - segments_.begin()) - 1;
}

std::uint8_t Transcript::byteAt(std::uint64_t offset) const {
    const Segment& s = segments_[segmentAt(offset)];
    return s.data.get()[offset - s.start];
}

std::uint32_t Transcript::intern(QStringView text) {
    if (text.isEmpty()) return 0;
    for (const auto& [kept, index] : recent_)
        if (kept == text) return index;
    const auto index = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back(platform::shownText(text));
    if (recent_.size() == kRecentTexts) recent_.erase(recent_.begin());
    recent_.emplace_back(text.toString(), index);
    return index;
}

void Transcript::add(const Event& e) {
    events_.push_back(e);
    if (onAdded_) onAdded_(events_.size() - 1);
}

void Transcript::addCommand(const platform::Timestamp& started, const platform::Timestamp& ended,
                            QStringView label, const std::uint8_t* frame, std::size_t n) {
    Event e;
    e.kind = EventKind::Command;
    e.wallUs = microsecondsOf(started);
    e.bytes = store(frame, n);
    e.count = static_cast<std::uint32_t>(n);
    e.text = intern(label);
    // Replies are timed from the command's end on the steady clock, although its line shows when
    // it started.
    commandEnded_ = ended.steady;
    add(e);
}

Event Transcript::received(const platform::Timestamp& arrivedAt) const {
    Event e;
    e.kind = EventKind::Received;
    e.wallUs = microsecondsOf(arrivedAt);
    if (commandEnded_) {
        // A reply seen before its command ended (bytes that were on their way) counts as 0.
        const auto since = std::max<std::int64_t>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(arrivedAt.steady - *commandEnded_)
                .count());
        e.sinceCommandMs = static_cast<std::int32_t>(
            std::min<std::int64_t>(since, std::numeric_limits<std::int32_t>::max()));
    }
    return e;
}

void Transcript::addReceived(const platform::Timestamp& arrivedAt, const std::uint8_t* data,
                             std::size_t n) {
    Event e = received(arrivedAt);
    e.bytes = store(data, n);
    e.count = static_cast<std::uint32_t>(n);
    add(e);
}

void Transcript::addReceived(const platform::Timestamp& arrivedAt,
                             std::span<const SharedBytes> pieces) {
    Event e = received(arrivedAt);
    e.bytes = stored_;
    // Nothing is copied: the segments share the memory handed in, so its bytes must stay
    // unchanged. Pieces that do not join up still form one event.
    for (const SharedBytes& piece : pieces) lay(piece.data, piece.size);
    e.count = static_cast<std::uint32_t>(stored_ - e.bytes);
    add(e);
}

void Transcript::addOpened(const platform::Timestamp& at, QStringView port, QStringView settings,
                           bool reopened) {
    Event e;
    e.kind = reopened ? EventKind::Reopened : EventKind::Opened;
    e.wallUs = microsecondsOf(at);
    e.text = intern(port);
    e.detail = intern(settings);
    add(e);
}

void Transcript::addClosed(const platform::Timestamp& at) {
    Event e;
    e.kind = EventKind::Closed;
    e.wallUs = microsecondsOf(at);
    add(e);
}

void Transcript::addFailure(const platform::Timestamp& at, QStringView notice, QStringView reason,
                            bool endedLink) {
    Event e;
    e.kind = EventKind::Failed;
    e.wallUs = microsecondsOf(at);
    e.text = intern(notice);
    e.detail = intern(reason);
    e.endedLink = endedLink;
    add(e);
}

void Transcript::addNote(const platform::Timestamp& at, QStringView text) {
    Event e;
    e.kind = EventKind::Note;
    e.wallUs = microsecondsOf(at);
    e.text = intern(text);
    add(e);
}

void Transcript::addGivenUp(const platform::Timestamp& at, std::span<const std::uint8_t> queued,
                            std::size_t queuedEarlier, bool queuedKnown, std::uint8_t unwritten) {
    const auto hex = [](std::uint8_t value) {
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    };
    QString detail;
    if (queuedEarlier > 0) {
        detail += QStringLiteral("%1 bytes before ").arg(queuedEarlier);
    }
    for (std::size_t i = 0; i < queued.size(); ++i) {
        if (i > 0) detail += QChar(u' ');
        detail += hex(queued[i]);
    }
    if (!detail.isEmpty()) detail += QStringLiteral(" shown as sent, still in the driver; ");
    detail += hex(unwritten) + QStringLiteral(" not written");
    if (!queuedKnown) {
        detail += QStringLiteral(
            "; the driver could not tell how many of the bytes sent before "
            "it still held");
    }
    addFailure(at, u"given up", detail, false);
}

void Transcript::clear() {
    events_ = {};
    segments_ = {};
    stored_ = 0;
    chunk_.reset();
    chunkFill_ = 0;
    // Keeps the empty text at index 0. The recent list has to go too, as its indices point at the
    // dropped texts.
    texts_.resize(1);
    recent_.clear();
    commandEnded_.reset();
}

void Transcript::forEachSpan(
    const Event& e, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
    forEachSpan(e.bytes, e.count, sink);
}

void Transcript::forEachSpan(
    std::uint64_t first, std::size_t count,
    const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
    if (count == 0) return;
    std::uint64_t at = first;
    std::size_t left = count;
    for (std::size_t s = segmentAt(at); left > 0; ++s) {
        const Segment& segment = segments_[s];
        const std::uint64_t end = s + 1 < segments_.size() ? segments_[s + 1].start : stored_;
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, end - at));
        sink(segment.data.get() + (at - segment.start), take);
        at += take;
        left -= take;
    }
}

QString Transcript::timeText(std::int64_t wallUs, bool withDate) const {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(wallUs / 1000, zone_);
    return time.toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                  : QStringLiteral("HH:mm:ss.zzz"));
}

LineParts Transcript::parts(std::size_t i, const LineFormat& format) const {
    const Event& e = events_[i];
    LineParts parts;
    if (format.withTime) parts.time = timeText(e.wallUs, format.withDate);
    parts.bytes = {e.bytes, e.count, e.kind == EventKind::Command || format.receivedInHex};
    switch (e.kind) {
        case EventKind::Command:
            parts.mark = kCommandMark;
            parts.label = texts_[e.text];
            break;
        case EventKind::Received:
            parts.mark = kReceivedMark;
            parts.sinceCommandMs = e.sinceCommandMs;
            break;
        case EventKind::Opened:
        case EventKind::Reopened:
            parts.mark = kEventMark;
            parts.label = (e.kind == EventKind::Opened ? QStringLiteral("opened ")
                                                       : QStringLiteral("reopened ")) +
                          texts_[e.text] + QStringLiteral("  ") + texts_[e.detail];
            break;
        case EventKind::Closed:
            parts.mark = kEventMark;
            parts.label = QStringLiteral("closed");
            break;
        case EventKind::Failed:
            parts.mark = kFailureMark;
            parts.label = texts_[e.text];
            if (e.detail != 0) parts.label += QStringLiteral("  ") + texts_[e.detail];
            if (e.endedLink) parts.label += QStringLiteral("; the link ended");
            break;
        case EventKind::Note:
            parts.mark = kEventMark;
            parts.label = texts_[e.text];
            break;
    }
    return parts;
}

QString Transcript::text(const LineParts& parts) const {
    QString out = parts.lead();
    const ByteRun& run = parts.bytes;
    if (run.count > 0) {
        out.reserve(out.size() + static_cast<qsizetype>(run.count) * 4 + 16);
        bool first = true;
        forEachSpan(run.first, run.count, [&](const std::uint8_t* data, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) {
                if (!first) out += kBetweenBytes;
                first = false;
                out += byteToken(data[k], run.hex).view();
            }
        });
    }
    out += parts.tail();
    return out;
}

QString Transcript::line(std::size_t i, const LineFormat& format) const {
    return text(parts(i, format));
}

// Copies the lists but shares the bytes. The chunk is left out so that additions to the copy
// cannot write into the original's chunk. The copy's own stored_ ends its last segment, so bytes
// the original later adds to that segment stay out of its view.
Transcript Transcript::snapshot() const {
    Transcript copy;
    copy.events_ = events_;
    copy.segments_ = segments_;
    copy.stored_ = stored_;
    copy.texts_ = texts_;
    copy.zone_ = zone_;
    return copy;
}

}  // namespace transcript
