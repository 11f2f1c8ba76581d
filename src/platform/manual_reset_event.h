// A manual-reset event: stays signalled once set until it is reset.
//
// Shared between threads through std::shared_ptr, so a thread that still holds a reference
// never sees it freed. release() is the "close" of the event: it wakes every waiter (their
// wait answers Released) and makes every later wait answer Released at once; set() and
// reset() on a released event do nothing. No call fails. Every call is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/result.h"

namespace platform {

enum class WaitResult { Signalled, TimedOut, Released };

class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool initiallySignalled);

    void set();
    void reset();
    bool isSignalled() const;

    WaitResult wait();
    WaitResult waitFor(std::chrono::milliseconds bound);

    void release();
    bool isReleased() const;
    // How often release() was called; the link must call it exactly once per event.
    int releaseCount() const { return releaseCount_.load(); }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
    bool released_ = false;
    std::atomic<int> releaseCount_{0};
};

// Creates events; a test double fails on cue, as event creation can fail on other systems.
class EventFactory {
  public:
    virtual ~EventFactory() = default;
    // A new event, never null; an error when it cannot be created.
    virtual Result<std::shared_ptr<ManualResetEvent>> create(bool initiallySignalled) = 0;
};

class RealEventFactory : public EventFactory {
  public:
    Result<std::shared_ptr<ManualResetEvent>> create(bool initiallySignalled) override {
        return std::make_shared<ManualResetEvent>(initiallySignalled);
    }
};

}  // namespace platform
