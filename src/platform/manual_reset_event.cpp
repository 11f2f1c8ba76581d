/*
 * Two flags under one mutex decide what a wait answers, and set() and release() wake the waiters
 * while holding it. Waits test the flags through a predicate, so a set() that came first or a
 * spurious wakeup is handled.
 */
#include "platform/manual_reset_event.h"

namespace platform {

ManualResetEvent::ManualResetEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}

void ManualResetEvent::set() {
    std::lock_guard lock(mutex_);
    if (released_) return;
    signalled_ = true;
    changed_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard lock(mutex_);
    if (!released_) signalled_ = false;
}

bool ManualResetEvent::isSignalled() const {
    std::lock_guard lock(mutex_);
    return signalled_ && !released_;
}

WaitResult ManualResetEvent::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_ || released_; });
    // Released wins when both flags are up, since release() leaves signalled_ as it was.
    return released_ ? WaitResult::Released : WaitResult::Signalled;
}

WaitResult ManualResetEvent::waitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [this] { return signalled_ || released_; }))
        return WaitResult::TimedOut;
    return released_ ? WaitResult::Released : WaitResult::Signalled;
}

void ManualResetEvent::release() {
    // Atomic because releaseCount() reads it without the mutex.
    releaseCount_.fetch_add(1);
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

bool ManualResetEvent::isReleased() const {
    std::lock_guard lock(mutex_);
    return released_;
}

}  // namespace platform
