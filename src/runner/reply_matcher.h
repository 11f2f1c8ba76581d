// One `expect` judged against the reply: the bytes that arrive after the command's last byte,
// in the hand-offs the receiver makes, until the next command starts (the transcript's
// pairing). Pure: times are given, measured from the command's end.
//
// With a pattern of n bytes:
//   - each byte is compared as it comes; the first that differs makes the verdict Wrong at
//     that index (a reply with a wrong byte is wrong whenever it came);
//   - the n-th matching byte makes it Pass, or Late when it came after the bound;
//   - a byte after the n-th turns Pass or Late into Extra (the reply was longer);
//   - the bound passing with fewer than n bytes makes it Short, for now: the matcher goes on
//     listening for as long again (the late window), so that a slow reply is reported as Late
//     with its time and is not taken for the next command's; Short is final at the window's
//     end.
// With `nothing`: a byte within the bound makes it Extra; the bound passing makes it Pass,
// and later bytes are not judged.
//
// `settled()` says when the station may go on: a verdict is in and nothing more of the reply
// is awaited (a wrong reply is waited for until it has its n bytes or the bound has passed,
// so that its rest does not land in the next command's reply).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runner/plan.h"

namespace runner {

enum class Verdict { Pending, Pass, Wrong, Short, Late, Extra };

const char* verdictName(Verdict verdict);

class ReplyMatcher {
  public:
    using Micros = std::chrono::microseconds;

    ReplyMatcher(Pattern pattern, bool nothing, Micros bound);

    // One hand-off that arrived `at` after the command ended. Times never go back.
    void feed(std::span<const std::uint8_t> bytes, Micros at);
    // Time has come to `now` (since the command ended) without bytes.
    void advance(Micros now);

    Verdict verdict() const { return verdict_; }
    bool settled() const { return settled_; }
    // The next time at which advance() may change the verdict or settle; nullopt when none.
    std::optional<Micros> deadline() const;

    // When the verdict was reached: the completing or wrong byte's arrival (Pass, Late, Wrong,
    // Extra) or the time that passed (Short, a Pass of `nothing`).
    Micros verdictAt() const { return verdictAt_; }
    // Wrong: the index of the first wrong byte, what was expected there and what came.
    std::size_t wrongIndex() const { return wrongIndex_; }
    PatternByte expectedByte() const { return expected_; }
    std::uint8_t gotByte() const { return got_; }
    // Everything that arrived, and when the first and last hand-off of it did.
    const std::vector<std::uint8_t>& received() const { return received_; }
    std::optional<Micros> firstAt() const { return firstAt_; }
    std::optional<Micros> lastAt() const { return lastAt_; }
    // The bytes past the pattern (Extra), or those within the bound of `nothing`.
    std::span<const std::uint8_t> extraBytes() const;

    const Pattern& pattern() const { return pattern_; }
    bool nothing() const { return nothing_; }
    Micros bound() const { return bound_; }

  private:
    void settleIfComplete(Micros now);

    Pattern pattern_;
    bool nothing_;
    Micros bound_;
    Verdict verdict_ = Verdict::Pending;
    bool settled_ = false;
    std::size_t matched_ = 0;
    std::size_t extraFrom_ = 0;
    Micros verdictAt_{0};
    std::size_t wrongIndex_ = 0;
    PatternByte expected_;
    std::uint8_t got_ = 0;
    std::vector<std::uint8_t> received_;
    std::optional<Micros> firstAt_;
    std::optional<Micros> lastAt_;
};

}  // namespace runner
