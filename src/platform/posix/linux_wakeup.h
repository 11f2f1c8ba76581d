// A pollable wake-up signal (an eventfd): one thread signals, a thread blocked in poll() on
// fd() wakes. Signals do not queue up as separate wake-ups; drain() forgets them all.
#pragma once

#include "platform/result.h"

namespace platform {

class Wakeup {
  public:
    static Result<Wakeup> create();

    Wakeup(Wakeup&& other) noexcept;
    Wakeup& operator=(Wakeup&& other) noexcept;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    ~Wakeup();

    // Makes fd() readable until the next drain(). Safe from any thread.
    void signal();
    int fd() const { return fd_; }
    void drain();

  private:
    explicit Wakeup(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
