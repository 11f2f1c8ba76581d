// A station's script compiled: every frame built, every reference filled in, every duration a
// number. What a station runs; nothing in it can fail to build once the port is open.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace runner {

// An expected reply: a byte, or any byte where the script wrote `??`.
struct PatternByte {
    std::uint8_t value = 0;
    bool any = false;
    bool operator==(const PatternByte&) const = default;
};
using Pattern = std::vector<PatternByte>;

// The defaults a script starts with: an expect's bound, the gap after each byte (the window's).
inline constexpr std::chrono::microseconds kDefaultTimeout{1'000'000};
inline constexpr std::chrono::microseconds kDefaultPace{1'000};

struct PlanStep {
    enum class Kind { Command, Expect, Wait, Repeat, Test };
    Kind kind = Kind::Command;
    int line = 0;  // the statement's line in the script

    // Command: the row's machine name and label, or "send" for both; the frame as the
    // command table builds it; the row's pauses after its first three bytes; the gap after
    // every byte in force for it.
    QString name;
    QString label;
    std::vector<std::uint8_t> frame;
    std::array<std::chrono::milliseconds, 3> pausesAfter{};
    std::chrono::microseconds pace = kDefaultPace;

    // Expect: the pattern (empty with `nothing`) and its bound.
    Pattern pattern;
    bool nothing = false;
    std::chrono::microseconds bound = kDefaultTimeout;

    // Wait.
    std::chrono::microseconds duration{0};

    // Repeat: how many rounds of the body. Test: its name.
    int count = 1;
    QString testName;
    std::vector<PlanStep> body;
};

struct Plan {
    std::vector<PlanStep> steps;
};

// Expects the plan makes when it runs to its end (rounds counted): what "not run" counts.
std::int64_t expectCount(const std::vector<PlanStep>& steps);

}  // namespace runner
