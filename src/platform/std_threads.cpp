/*
 * Runs each body on its own std::thread and keeps the handle beside a shared flag, set once the
 * body has returned, so that start() can join finished threads without waiting on running ones.
 */
#include "platform/std_threads.h"

#include <system_error>

namespace platform {

StdThreadStarter::~StdThreadStarter() {
    joinAll();
}

Status StdThreadStarter::start(std::function<void()> body) {
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([body = std::move(body), done] {
            body();
            done->store(true);
        });
        threads_.push_back({std::move(thread), done});
        return Status::success();
    } catch (const std::system_error& error) {
        return Error::fromErrno(error.code().value(), "starting a thread");
    }
}

void StdThreadStarter::reapFinished() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        // The flag is set after the body, so this join waits only for the thread's last steps.
        if (it->done->load()) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void StdThreadStarter::joinAll() {
    for (auto& entry : threads_) entry.thread.join();
    threads_.clear();
}

}  // namespace platform
