// "Bytes are waiting": the only thing the watcher thread tells the window.
#pragma once

#include <cstdint>

namespace platform {

class NotificationPost {
public:
    virtual ~NotificationPost() = default;
    // Queues a notification for the UI thread and returns at once. `source` identifies the
    // link session it belongs to, so that the window can drop one that outlived its session.
    // False when nothing could be posted (the window is gone).
    virtual bool post(std::uintptr_t source) = 0;
};

}  // namespace platform
