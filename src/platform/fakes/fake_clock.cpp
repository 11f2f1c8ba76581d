/*
 * Guards both times with one mutex, so now() on another thread never pairs the steady time of one
 * step with the wall time of another.
 */
#include "platform/fakes/fake_clock.h"

namespace platform::fakes {

FakeClock::FakeClock() {
    // 2026-12-16 12:00:00 UTC; the steady time starts anywhere but at zero.
    now_.wall = std::chrono::system_clock::time_point(std::chrono::seconds(1797422400));
    now_.steady = std::chrono::steady_clock::time_point(std::chrono::hours(1));
}

Timestamp FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_.steady += by;
    now_.wall += by;
}

// Takes both times as given, even backwards.
void FakeClock::set(Timestamp at) {
    std::lock_guard lock(mutex_);
    now_ = at;
}

}  // namespace platform::fakes
