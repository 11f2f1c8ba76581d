// Watcher threads on std::thread. Finished threads are joined at the next start; whatever
// is left is joined when the starter is destroyed (the link has told each one to stop by
// then, and every blocking call it makes is woken by that).
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <thread>

#include "platform/threads.h"

namespace platform {

class StdThreadStarter : public ThreadStarter {
  public:
    ~StdThreadStarter() override;
    Status start(std::function<void()> body) override;
    void joinAll();

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished();
    std::list<Entry> threads_;
};

}  // namespace platform
