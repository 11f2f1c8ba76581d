// "Bytes are waiting": the only thing the watcher thread tells the window.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace platform {

class NotificationPost {
  public:
    virtual ~NotificationPost() = default;
    // Queues a notification for the UI thread and returns at once. `source` identifies the
    // link session it belongs to, so that the window can drop one that outlived its session.
    // Released when nothing could be posted because the window is gone. Thread-safe.
    virtual Status post(std::uintptr_t source) = 0;
};

}  // namespace platform
