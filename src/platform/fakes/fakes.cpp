/*
 * Records what is asked of each test double and fails on request. Pauses, created events and
 * posted values are kept in order under a mutex and handed back by value, so a test can look while
 * other threads work. Started threads are real: each reports its end through a shared record that
 * joinAll() waits on, and the destructor takes that same path.
 */
#include "platform/fakes/fakes.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace platform::fakes {

void RecordingPauser::pause(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    pauses_.push_back(duration);
}

std::vector<std::chrono::milliseconds> RecordingPauser::pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
}

void RecordingPauser::clear() {
    std::lock_guard lock(mutex_);
    pauses_.clear();
}

Result<std::shared_ptr<ManualResetEvent>> FailingEventFactory::create(bool initiallySignalled) {
    std::lock_guard lock(mutex_);
    // The number is used up even when the creation fails, so it counts attempts, while created_
    // holds successes only.
    int index = next_++;
    if (std::find(failAt_.begin(), failAt_.end(), index) != failAt_.end()) {
        return Error::of(ErrorKind::OsFailure, "injected failure");
    }
    auto event = std::make_shared<ManualResetEvent>(initiallySignalled);
    created_.push_back(event);
    return event;
}

void FailingEventFactory::failCreation(int index) {
    std::lock_guard lock(mutex_);
    // Turns the relative index into an attempt number: after two attempts next_ is 2, so index 0
    // stores 2 and the very next create() fails.
    failAt_.push_back(next_ + index);
}

std::vector<std::shared_ptr<ManualResetEvent>> FailingEventFactory::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

// Owned jointly by the starter and the thread's lambda, so the mutex and condition variable still
// exist when a detached thread finishes late.
struct FakeThreadStarter::Runner {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

FakeThreadStarter::~FakeThreadStarter() {
    joinAll();
}

Status FakeThreadStarter::start(std::function<void()> body) {
    if (failures_ > 0) {
        --failures_;
        return Error::of(ErrorKind::OsFailure, "injected failure");
    }
    ++started_;
    auto runner = std::make_shared<Runner>();
    runner->thread = std::thread([runner, body = std::move(body)] {
        body();
        std::lock_guard lock(runner->mutex);
        runner->finished = true;
        runner->done.notify_all();
    });
    runners_.push_back(runner);
    return Status::success();
}

bool FakeThreadStarter::joinAll(std::chrono::milliseconds bound) {
    bool all = true;
    for (auto& runner : runners_) {
        {
            std::unique_lock lock(runner->mutex);
            // The bound applies to each thread in turn, so two stuck threads with a bound of 10 s
            // take about 20 s.
            if (!runner->done.wait_for(lock, bound, [&] { return runner->finished; })) {
                all = false;
                continue;
            }
        }
        if (runner->thread.joinable()) runner->thread.join();
    }
    // Threads that ran out of time are detached, since destroying a joinable std::thread
    // terminates the program.
    if (all)
        runners_.clear();
    else
        for (auto& runner : runners_)
            if (runner->thread.joinable()) runner->thread.detach();
    return all;
}

Status QueueingPost::post(std::uintptr_t source) {
    std::lock_guard lock(mutex_);
    // A refused post is neither counted nor queued, and wakes nobody.
    if (fail_) return Error::released("the window");
    ++posts_;
    queue_.push_back(source);
    changed_.notify_all();
    return Status::success();
}

std::deque<std::uintptr_t> QueueingPost::takeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

std::size_t QueueingPost::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool QueueingPost::waitForPending(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so notifications already queued are enough to
    // return at once.
    return changed_.wait_for(lock, bound, [&] { return queue_.size() >= count; });
}

void QueueingPost::failPosts(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

}  // namespace platform::fakes
