/*
 * Reads the steady and wall clocks back to back behind one shared Clock, built on first use.
 */
#include "platform/clock.h"

namespace platform {
namespace {

class SystemClock : public Clock {
  public:
    Timestamp now() const override {
        return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace platform
