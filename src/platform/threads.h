// Starting the watcher thread.
#pragma once

#include <functional>

#include "platform/result.h"

namespace platform {

class ThreadStarter {
  public:
    virtual ~ThreadStarter() = default;
    // Runs `body` on a new thread; an error when no thread could be started (body not run).
    // Threads run detached from the caller's point of view; the starter joins whatever is
    // left when it is destroyed, so a body must end once the link told it to stop.
    virtual Status start(std::function<void()> body) = 0;
};

}  // namespace platform
