// The time of an event as the transcript shows it: a steady time to measure intervals by
// (immune to the wall clock being set) and the wall-clock time to print.
#pragma once

#include <chrono>

namespace platform {

struct Timestamp {
    std::chrono::steady_clock::time_point steady{};
    std::chrono::system_clock::time_point wall{};

    bool isSet() const { return wall.time_since_epoch().count() != 0; }
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Where times come from: the system's clocks in the program, a clock a test sets in tests.
// now() is thread-safe.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
};

// The system's steady and wall clocks, read together.
Clock& systemClock();

}  // namespace platform
