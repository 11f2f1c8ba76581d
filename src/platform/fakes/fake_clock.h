// A clock that stands still until the test moves it; both of its times move together.
#pragma once

#include <mutex>

#include "platform/clock.h"

namespace platform::fakes {

class FakeClock : public Clock {
  public:
    // Starts at 2026-12-16 12:00:00.000 UTC.
    FakeClock();
    Timestamp now() const override;
    void advance(std::chrono::milliseconds by);
    void set(Timestamp at);

  private:
    mutable std::mutex mutex_;
    Timestamp now_;
};

}  // namespace platform::fakes
