// Posts "bytes are waiting" to a QObject living on the UI thread.
//
// The target is held behind a guard that its owner clears (detach()) before it is
// destroyed; a watcher thread that outlives the window then posts nothing and is told so.
#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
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

// The UI thread's end of the notifications: an object of its own that hands each one to
// `deliver`. Nothing else filters or reads its events, so no code reads a posted event
// before acknowledgeDelivery() has made the hand-off visible to ThreadSanitizer (a filter on
// the window itself would read every posted event's type first). Create and destroy it on
// the UI thread; its post stays valid for watchers after it is gone, and posts nothing then.
class NotificationReceiver : public QObject {
  public:
    using Deliver = std::function<void(std::uintptr_t source)>;
    explicit NotificationReceiver(Deliver deliver);
    ~NotificationReceiver() override;
    NotificationReceiver(const NotificationReceiver&) = delete;
    NotificationReceiver& operator=(const NotificationReceiver&) = delete;

    // What the watchers post through.
    const std::shared_ptr<QtNotificationPost>& post() const { return post_; }

  protected:
    void customEvent(QEvent* event) override;

  private:
    Deliver deliver_;
    std::shared_ptr<QtNotificationPost> post_;
};

}  // namespace platform
