#include "link/hand_off_pacer.h"

#include <algorithm>

namespace kxlink {

void HandOffPacer::record(Clock::time_point at, std::size_t bytes) {
    ring_[next_] = {at, bytes};
    next_ = (next_ + 1) % kWindow;
    count_ = std::min(count_ + 1, kWindow);
}

double HandOffPacer::bytesPerSecond() const {
    if (count_ < 2) return 0;
    // The oldest hand-off's bytes arrived before the span began; the others within it.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count_; ++i) bytes += ring_[i].bytes;
    bytes -= oldest().bytes;
    const std::chrono::duration<double> span = latest().at - oldest().at;
    if (span.count() <= 0) return 0;
    return static_cast<double>(bytes) / span.count();
}

std::chrono::milliseconds HandOffPacer::holdAt(Clock::time_point now) const {
    if (count_ == 0) return {};
    if (latest().bytes > kOutranHandOff) return {};
    Clock::duration spacing = kSpacing;
    if (const double rate = bytesPerSecond(); rate > 0) {
        const std::chrono::duration<double> untilFull(static_cast<double>(kQueueAllowance) / rate);
        if (untilFull < kLeastHold) return {};
        spacing = std::min(spacing, std::chrono::duration_cast<Clock::duration>(untilFull));
    }
    const auto due = latest().at + spacing;
    if (now >= due) return {};
    return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

}  // namespace kxlink
