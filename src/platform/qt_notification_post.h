// Posts "bytes are waiting" to a QObject living on the UI thread.
//
// The target is held behind a guard that its owner clears (detach()) before it is
// destroyed; a watcher thread that outlives the window then posts nothing and is told so.
#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <mutex>

#include "platform/notification_post.h"

namespace platform {

class NotificationEvent : public QEvent {
  public:
    static QEvent::Type eventType();
    explicit NotificationEvent(std::uintptr_t source);
    // Atomic: written by the posting thread, read by the UI thread.
    std::uintptr_t source() const { return source_.load(std::memory_order_acquire); }

  private:
    std::atomic<std::uintptr_t> source_;
};

class QtNotificationPost : public NotificationPost {
  public:
    explicit QtNotificationPost(QObject* target) : target_(target) {}
    Status post(std::uintptr_t source) override;
    void detach();
    // Called by the target before it reads a delivered NotificationEvent. Qt's queue already
    // orders the event's making before its delivery, but in code ThreadSanitizer cannot see;
    // taking the lock that post() held makes that order visible to it too.
    void acknowledgeDelivery();

  private:
    std::mutex mutex_;
    QObject* target_;
};

}  // namespace platform
