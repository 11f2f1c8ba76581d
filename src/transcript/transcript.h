// The transcript of a session: every command, every hand-off of received bytes and every
// event of the link, in order, each with its time.
//
// Principles of operation: an event keeps only what its line is a function of: its time,
// its kind, a reference into append-only byte storage (a command's frame, the bytes of a
// hand-off) and an index into a table of texts (labels, port names, reasons; a label repeated
// by every command is kept once). A line's parts (transcript_line.h: time, mark, label, bytes,
// trail) are made on demand from those, and its text from its parts: for what is shown,
// copied, saved or captured. Every text is kept with its control characters shown, not
// obeyed (platform::shownText), so no port name or reason can break a line in two.
//
// Byte storage is one run of offsets laid over pieces of memory that never change below what
// an event covers: received bytes the receive log already keeps (shared, not copied: the
// pointer keeps their block alive through the log's clear and edits), and fixed chunks of its
// own for commands' frames and bytes handed over without such storage, written only past
// their fill mark. So a snapshot (a copy of the lists) is readable on another thread while
// appends go on.
//
// Not thread-safe: one thread (the UI thread) owns a Transcript; a snapshot may be read on
// any one other thread.
#pragma once

#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "transcript/transcript_line.h"

namespace transcript {

enum class EventKind : std::uint8_t {
    Command,   // a command's frame as sent, with its label
    Received,  // one hand-off of the receiver
    Opened,    // the port opened: text is the port, detail the settings
    Reopened,  // the port opened again after the device came back
    Closed,    // the operator closed the port
    Failed,    // text is the notice, detail the reason
    Note,      // anything else worth a line (the capture started or stopped)
};

// Bytes kept by another owner that never change: `data` points at them and keeps their
// storage alive.
struct SharedBytes {
    std::shared_ptr<const std::uint8_t> data;
    std::size_t size = 0;
};

struct Event {
    std::int64_t wallUs = 0;           // wall-clock time, microseconds since the epoch
    std::uint64_t bytes = 0;           // offset of the first byte in the byte storage
    std::uint32_t count = 0;           // bytes
    std::int32_t sinceCommandMs = -1;  // received: time since the last command ended, or -1
    std::uint32_t text = 0;            // index into the texts (0 is the empty text)
    std::uint32_t detail = 0;          // a second text
    EventKind kind = EventKind::Note;
    bool endedLink = false;  // a failure that ended the link
};

// How a line is written.
struct LineFormat {
    bool receivedInHex = false;  // received bytes as "64 0D" instead of "100 13"
    bool withDate = false;       // "2026-12-16 12:00:01.234" instead of "12:00:01.234"
    bool withTime = true;        // false: the time left empty (a layout measures it once)
};

class Transcript {
  public:
    // The size of the chunks the transcript copies bytes into.
    static constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

    Transcript();

    // Times are written in this zone (the system's unless set).
    void setTimeZone(const QTimeZone& zone) { zone_ = zone; }
    const QTimeZone& timeZone() const { return zone_; }

    // --- what happened, in order ---
    // A command sent between `started` (its first byte) and `ended` (its last); replies are
    // timed from its end.
    void addCommand(const platform::Timestamp& started, const platform::Timestamp& ended,
                    QStringView label, const std::uint8_t* frame, std::size_t n);
    void addReceived(const platform::Timestamp& arrivedAt, const std::uint8_t* data, std::size_t n);
    // The same for a hand-off another owner keeps (the receive log), in pieces, in order:
    // the transcript holds the pieces, not a copy.
    void addReceived(const platform::Timestamp& arrivedAt, std::span<const SharedBytes> pieces);
    void addOpened(const platform::Timestamp& at, QStringView port, QStringView settings,
                   bool reopened = false);
    void addClosed(const platform::Timestamp& at);
    void addFailure(const platform::Timestamp& at, QStringView notice, QStringView reason,
                    bool endedLink);
    void addNote(const platform::Timestamp& at, QStringView text);
    // What the purge after a failed write gave up, as a failure line: the `queued` bytes the
    // send log shows as sent (with `queuedEarlier` more before them) that the driver still
    // held, or, where `queuedKnown` is false, that it could not tell; and the byte whose write
    // failed. "✕ given up  41 42 shown as sent, still in the driver; 43 not written".
    void addGivenUp(const platform::Timestamp& at, std::span<const std::uint8_t> queued,
                    std::size_t queuedEarlier, bool queuedKnown, std::uint8_t unwritten);
    void clear();

    // Called after each event is added, with its index.
    void setOnAdded(std::function<void(std::size_t)> onAdded) { onAdded_ = std::move(onAdded); }

    // --- reading ---
    std::size_t size() const { return events_.size(); }
    bool isEmpty() const { return events_.empty(); }
    const Event& event(std::size_t i) const { return events_[i]; }
    QString textOf(std::uint32_t index) const { return texts_[index]; }
    // The byte at `offset` in the storage.
    std::uint8_t byteAt(std::uint64_t offset) const;
    // Calls sink with the event's bytes, in pieces that are contiguous in memory.
    void forEachSpan(const Event& e,
                     const std::function<void(const std::uint8_t*, std::size_t)>& sink) const;
    // The same for `count` bytes from offset `first` (a line's ByteRun).
    void forEachSpan(std::uint64_t first, std::size_t count,
                     const std::function<void(const std::uint8_t*, std::size_t)>& sink) const;

    // The parts of event i's line.
    LineParts parts(std::size_t i, const LineFormat& format = {}) const;
    // The line of event i, without a line break: text(parts(i, format)).
    QString line(std::size_t i, const LineFormat& format = {}) const;
    // A line's text: its lead, its bytes' tokens with a blank between them, its tail.
    QString text(const LineParts& parts) const;
    // The time stamp a line starts with ("12:00:01.234", or with the date).
    QString timeText(std::int64_t wallUs, bool withDate) const;

    // A copy that shares the storage: cheap, and readable on another thread while this one
    // goes on appending.
    Transcript snapshot() const;

    // Bytes of memory held for the events (not the byte storage).
    std::size_t eventBytes() const { return events_.capacity() * sizeof(Event); }

  private:
    struct Chunk {
        std::uint8_t data[kChunkSize];
    };
    // Offsets [start, next segment's start) are the memory from `data` on.
    struct Segment {
        std::shared_ptr<const std::uint8_t> data;
        std::uint64_t start = 0;
    };
    // Copies bytes into the chunks; returns the offset of the first.
    std::uint64_t store(const std::uint8_t* data, std::size_t n);
    // Lays the next n offsets over `data` (as one segment with the last when it continues it).
    void lay(std::shared_ptr<const std::uint8_t> data, std::size_t n);
    std::size_t segmentAt(std::uint64_t offset) const;
    std::uint32_t intern(QStringView text);
    void add(const Event& e);
    Event received(const platform::Timestamp& arrivedAt) const;

    std::vector<Event> events_;
    std::vector<Segment> segments_;
    std::uint64_t stored_ = 0;
    // The chunk copies go into and how much of it is written (a snapshot has none: what it
    // appends goes into a chunk of its own).
    std::shared_ptr<Chunk> chunk_;
    std::size_t chunkFill_ = 0;
    std::vector<QString> texts_;
    // The texts most recently interned, for labels that come again and again.
    std::vector<std::pair<QString, std::uint32_t>> recent_;
    std::optional<std::chrono::steady_clock::time_point> commandEnded_;
    QTimeZone zone_;
    std::function<void(std::size_t)> onAdded_;
};

}  // namespace transcript
