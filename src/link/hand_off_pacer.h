// When the watcher hands the next batch of received bytes to the window's thread, from the
// rate the line has shown over its last few hand-offs.
//
// A slow line is handed over at most once every two frames, with everything that arrived
// meanwhile, so that it wakes the window no more often than the window needs to paint. A
// fast line is handed over before the device's input queue can fill: the wait shrinks with
// the rate, to none at all once the line delivers a hand-off's worth faster than the window
// takes one, and the intake is then bound by the CPU, not by the pacing. The first arrival
// after a quiet spell goes at once, so a reply is never held back.
//
// Pure and single-threaded: the watcher owns one and asks it with the times it read.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace kxlink {

class HandOffPacer {
  public:
    using Clock = std::chrono::steady_clock;

    // The most a hand-off is held back: two frames. A steady slow line then wakes the window
    // 30 times a second instead of 60, and each wake-up (the read, the frame, the paint of a
    // page that is all new at 10 KB/s) is most of what such a line costs; text that scrolls by
    // a page a frame reads no worse for it, and a reply after a quiet spell still goes at once.
    static constexpr std::chrono::milliseconds kSpacing{33};
    // A line fast enough to fill the allowance in less than this is not held at all: the
    // window's own handling is then the only spacing.
    static constexpr std::chrono::milliseconds kLeastHold{1};
    // The queued bytes a wait may let build up: three quarters of the 4 KB a Linux terminal
    // holds for its reader (a full one loses nothing: the tty layer keeps what follows, and
    // the open asks Windows for a 16 KB input queue). The more a hold may let build up, the
    // fewer hand-offs a faster line needs: 100 KB/s is handed over every 31 ms.
    static constexpr std::size_t kQueueAllowance = 3072;
    // A hand-off carrying more than this found the queue fuller than any hold lets it grow:
    // the line outran the rate seen so far, and the next goes at once. Not the allowance
    // itself: a hold sized by the rate lets about the allowance build up (a piece more or
    // less as the line delivers it), and taking that for a fast line sent every other
    // hand-off of a steady 100 KB/s line at once, doubling its wake-ups. Under the 4 KB a
    // terminal's queue holds, so that a full queue counts.
    static constexpr std::size_t kOutranHandOff = kQueueAllowance + 512;
    // How many hand-offs the rate is taken over.
    static constexpr std::size_t kWindow = 8;

    // A hand-off at `at` that turned out to carry `bytes` (known once the window has read).
    void record(Clock::time_point at, std::size_t bytes);
    // How long to hold a hand-off that is ready at `now`, rounded up to whole milliseconds
    // (what the watcher's wait takes); zero when it goes at once.
    std::chrono::milliseconds holdAt(Clock::time_point now) const;
    // The rate over the recorded hand-offs, in bytes per second; 0 while fewer than two.
    double bytesPerSecond() const;
    void reset() { count_ = 0; }

  private:
    struct HandOff {
        Clock::time_point at;
        std::size_t bytes = 0;
    };
    std::array<HandOff, kWindow> ring_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;

    const HandOff& latest() const { return ring_[(next_ + kWindow - 1) % kWindow]; }
    const HandOff& oldest() const { return ring_[count_ < kWindow ? 0 : next_]; }
};

}  // namespace kxlink
