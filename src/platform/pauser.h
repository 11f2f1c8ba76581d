// Blocking pauses on the calling thread (the 1 ms after each byte, the version query's).
#pragma once

#include <chrono>

namespace platform {

class Pauser {
  public:
    virtual ~Pauser() = default;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

}  // namespace platform
