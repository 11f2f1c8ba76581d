// Pauses by sleeping the calling thread.
#pragma once

#include <thread>

#include "platform/pauser.h"

namespace platform {

class SleepPauser : public Pauser {
  public:
    void pause(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace platform
