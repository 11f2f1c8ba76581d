// The pacing by rate: a slow line is held to the spacing (two frames), a fast one is not held, and
// the hold never lets the device's input queue build up past the allowance.
#include <gtest/gtest.h>

#include "link/hand_off_pacer.h"

namespace kxlink {
namespace {

using std::chrono::milliseconds;
using Clock = HandOffPacer::Clock;
constexpr milliseconds kSpacing = HandOffPacer::kSpacing;

struct PaceCase {
    const char* name;
    // A steady line: a hand-off of `bytes` every `every`, eight times.
    std::size_t bytes;
    std::chrono::microseconds every;
    // How long after the last hand-off the next is ready, and the hold expected then.
    milliseconds readyAfter;
    milliseconds hold;
};

class HandOffPacing : public ::testing::TestWithParam<PaceCase> {};

TEST_P(HandOffPacing, HoldsAsTheRateAsks) {
    const PaceCase& c = GetParam();
    HandOffPacer pacer;
    const Clock::time_point start{std::chrono::hours(1)};
    Clock::time_point at = start;
    for (int i = 0; i < 8; ++i, at += c.every) pacer.record(at, c.bytes);
    const Clock::time_point last = at - c.every;
    EXPECT_EQ(pacer.holdAt(last + c.readyAfter), c.hold);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandOffPacing,
    ::testing::Values(
        // 10 KB/s in pieces of 20 bytes: held to the spacing after the last hand-off.
        PaceCase{"SlowLineHeldToTheSpacing", 20, std::chrono::microseconds(2000), milliseconds(0),
                 kSpacing},
        PaceCase{"SlowLineHeldForTheRestOfTheSpacing", 20, std::chrono::microseconds(2000),
                 milliseconds(10), kSpacing - milliseconds(10)},
        // 100 KB/s: the allowance would fill in 31 ms, sooner than the spacing.
        PaceCase{"HundredKilobytesASecondHeldUntilTheAllowanceWouldFill", 200,
                 std::chrono::microseconds(2000), milliseconds(0), milliseconds(31)},
        // A quiet spell longer than the spacing: the first arrival goes at once.
        PaceCase{"FirstArrivalAfterAQuietSpellGoesAtOnce", 20, std::chrono::microseconds(2000),
                 milliseconds(40), milliseconds(0)},
        // About 1 MB/s: the allowance fills in 3 ms, so the hold is 3 ms, not a frame.
        PaceCase{"OneMegabyteASecondHeldUntilTheAllowanceWouldFill", 1024,
                 std::chrono::microseconds(1000), milliseconds(0), milliseconds(3)},
        // 4 MB/s in hand-offs below the allowance: not held at all.
        PaceCase{"FlatOutIsNotHeld", 1000, std::chrono::microseconds(250), milliseconds(0),
                 milliseconds(0)},
        // A hand-off well past the allowance: the line outran its rate; not held.
        PaceCase{"AHandOffPastTheAllowanceIsNotHeld", HandOffPacer::kOutranHandOff + 1,
                 std::chrono::microseconds(16000), milliseconds(0), milliseconds(0)},
        // 100 KB/s in pieces of 200 bytes: a hold of 31 ms lets a piece more than the
        // allowance build up; that is the rate as seen, and the next is held again.
        PaceCase{"AHoldsWorthAPieceOverTheAllowanceIsHeldAgain", 3200,
                 std::chrono::microseconds(32000), milliseconds(0), milliseconds(31)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandOffPacer, AFastBurstAfterASlowSpellIsHeldNoLongerThanTheRateAllows) {
    HandOffPacer pacer;
    Clock::time_point at{std::chrono::hours(1)};
    // Slow for a while, then the line turns fast: the rate over the last hand-offs follows.
    for (int i = 0; i < 8; ++i, at += milliseconds(16)) pacer.record(at, 100);
    EXPECT_EQ(pacer.holdAt(at - milliseconds(16)), kSpacing);
    for (int i = 0; i < 8; ++i, at += std::chrono::microseconds(500)) pacer.record(at, 2000);
    EXPECT_EQ(pacer.holdAt(at - std::chrono::microseconds(500)), milliseconds(0));
}

TEST(HandOffPacer, NothingRecordedHoldsNothing) {
    HandOffPacer pacer;
    EXPECT_EQ(pacer.holdAt(Clock::now()), milliseconds(0));
    EXPECT_EQ(pacer.bytesPerSecond(), 0);
}

}  // namespace
}  // namespace kxlink
