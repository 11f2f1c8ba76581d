// The reply check: hand-offs (bytes and when they came) against a pattern and its bound.
#include "runner/reply_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using runner::Pattern;
using runner::ReplyMatcher;
using runner::Verdict;
using std::chrono::milliseconds;

struct Chunk {
    std::vector<std::uint8_t> bytes;  // empty: time passes to `ms` with nothing
    int ms;
};

struct MatchCase {
    const char* name;
    const char* pattern;  // "71 ??", or "nothing"
    int boundMs;
    std::vector<Chunk> chunks;
    Verdict verdict;
    int verdictMs;
    bool settled;
    int wrongIndex = -1;  // for Wrong
};

Pattern patternOf(const std::string& text) {
    Pattern out;
    for (std::size_t i = 0; i + 1 < text.size() + 1; i += 3) {
        const std::string w = text.substr(i, 2);
        if (w == "?\?") {
            out.push_back({0, true});
        } else {
            out.push_back({static_cast<std::uint8_t>(std::stoul(w, nullptr, 16)), false});
        }
    }
    return out;
}

class MatchReply : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchReply, GivesItsVerdictAtItsTime) {
    const MatchCase& c = GetParam();
    const bool nothing = std::string(c.pattern) == "nothing";
    ReplyMatcher m(nothing ? Pattern{} : patternOf(c.pattern), nothing, milliseconds(c.boundMs));
    for (const Chunk& chunk : c.chunks) {
        if (chunk.bytes.empty()) {
            m.advance(milliseconds(chunk.ms));
        } else {
            m.feed(chunk.bytes, milliseconds(chunk.ms));
        }
    }
    EXPECT_EQ(m.verdict(), c.verdict) << runner::verdictName(m.verdict());
    EXPECT_EQ(m.verdictAt(), milliseconds(c.verdictMs));
    EXPECT_EQ(m.settled(), c.settled);
    if (c.verdict == Verdict::Wrong) {
        EXPECT_EQ(static_cast<int>(m.wrongIndex()), c.wrongIndex);
    }
}

const MatchCase kCases[] = {
    {"PassInOneHandOff", "71 00", 500, {{{0x71, 0x00}, 12}}, Verdict::Pass, 12, true},
    {"PassSplitAcrossHandOffs",
     "71 00",
     500,
     {{{0x71}, 12}, {{0x00}, 30}},
     Verdict::Pass,
     30,
     true},
    {"HalfIsPendingBeforeTheBound",
     "71 00",
     500,
     {{{0x71}, 12}, {{}, 499}},
     Verdict::Pending,
     0,
     false},
    {"WildcardTakesAnyByte", "64 ?? 00", 500, {{{0x64, 0xEE, 0x00}, 3}}, Verdict::Pass, 3, true},
    {"WrongAtFirstByte", "71 00", 500, {{{0x70, 0x00}, 5}}, Verdict::Wrong, 5, true, 0},
    {"WrongAtSecondByteOfSecondHandOff",
     "71 00 00",
     500,
     {{{0x71}, 5}, {{0x01, 0x00}, 9}},
     Verdict::Wrong,
     9,
     true,
     1},
    // A wrong reply shorter than expected is waited for until the bound, so that its rest is
    // not taken for the next command's reply.
    {"WrongShortWaitsForTheBound", "71 00 00", 100, {{{0x72}, 5}}, Verdict::Wrong, 5, false, 0},
    {"WrongShortSettlesAtTheBound",
     "71 00 00",
     100,
     {{{0x72}, 5}, {{}, 100}},
     Verdict::Wrong,
     5,
     true,
     0},
    {"ShortIsProvisionalInTheLateWindow",
     "71 00",
     100,
     {{{0x71}, 5}, {{}, 150}},
     Verdict::Short,
     100,
     false},
    {"ShortIsFinalAtTheWindowsEnd",
     "71 00",
     100,
     {{{0x71}, 5}, {{}, 200}},
     Verdict::Short,
     100,
     true},
    {"NothingAtAllIsShort", "71 00", 100, {{{}, 250}}, Verdict::Short, 100, true},
    {"LateWithItsTime", "71 00", 100, {{{}, 100}, {{0x71, 0x00}, 160}}, Verdict::Late, 160, true},
    {"LateWithoutTheBoundTicked", "71 00", 100, {{{0x71, 0x00}, 101}}, Verdict::Late, 101, true},
    {"OnTheBoundIsInTime", "71 00", 100, {{{0x71, 0x00}, 100}}, Verdict::Pass, 100, true},
    {"LateAndWrong", "71 00", 100, {{{}, 120}, {{0x71, 0x01}, 130}}, Verdict::Wrong, 130, true, 1},
    {"ExtraInTheSameHandOff", "71 00", 500, {{{0x71, 0x00, 0x00}, 8}}, Verdict::Extra, 8, true},
    {"ExtraInALaterHandOff",
     "71 00",
     500,
     {{{0x71, 0x00}, 8}, {{0x55}, 300}},
     Verdict::Extra,
     8,
     true},
    {"NothingPassesAtTheBound", "nothing", 200, {{{}, 200}}, Verdict::Pass, 200, true},
    {"NothingWaitsForTheBound", "nothing", 200, {{{}, 150}}, Verdict::Pending, 0, false},
    {"NothingGotAByte", "nothing", 200, {{{0x01}, 150}}, Verdict::Extra, 150, true},
    {"NothingIgnoresBytesPastTheBound", "nothing", 200, {{{0x01}, 250}}, Verdict::Pass, 200, true},
};

INSTANTIATE_TEST_SUITE_P(Table, MatchReply, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReplyMatcher, KeepsWhatCameAndWhenAndSaysWhenToLookAgain) {
    ReplyMatcher m(patternOf("71 00 05"), false, milliseconds(100));
    EXPECT_EQ(m.deadline(), milliseconds(100));
    m.feed(std::vector<std::uint8_t>{0x71}, milliseconds(4));
    m.advance(milliseconds(100));
    EXPECT_EQ(m.verdict(), Verdict::Short);
    EXPECT_EQ(m.deadline(), milliseconds(200));
    m.feed(std::vector<std::uint8_t>{0x00, 0x05, 0x09}, milliseconds(170));
    EXPECT_EQ(m.verdict(), Verdict::Extra);  // late, then one too many
    EXPECT_FALSE(m.deadline());
    EXPECT_EQ(m.received(), (std::vector<std::uint8_t>{0x71, 0x00, 0x05, 0x09}));
    EXPECT_EQ(m.firstAt(), milliseconds(4));
    EXPECT_EQ(m.lastAt(), milliseconds(170));
    ASSERT_EQ(m.extraBytes().size(), 1u);
    EXPECT_EQ(m.extraBytes()[0], 0x09);

    ReplyMatcher wrong(patternOf("71 00"), false, milliseconds(100));
    wrong.feed(std::vector<std::uint8_t>{0x71, 0x3C}, milliseconds(7));
    EXPECT_EQ(wrong.wrongIndex(), 1u);
    EXPECT_EQ(wrong.expectedByte(), (runner::PatternByte{0x00, false}));
    EXPECT_EQ(wrong.gotByte(), 0x3C);
}

}  // namespace
