#include "platform/qt_notification_post.h"

#include <QCoreApplication>

namespace platform {

QEvent::Type NotificationEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

NotificationEvent::NotificationEvent(std::uintptr_t source) : QEvent(eventType()) {
    source_.store(source, std::memory_order_release);
}

Status QtNotificationPost::post(std::uintptr_t source) {
    // Held across postEvent so that detach() cannot complete while a post to the target is
    // under way.
    std::lock_guard lock(mutex_);
    if (!target_) return Error::released("the window");
    QCoreApplication::postEvent(target_, new NotificationEvent(source));
    return Status::success();
}

void QtNotificationPost::acknowledgeDelivery() {
    std::lock_guard lock(mutex_);
}

void QtNotificationPost::detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

NotificationReceiver::NotificationReceiver(Deliver deliver)
    : deliver_(std::move(deliver)), post_(std::make_shared<QtNotificationPost>(this)) {}

NotificationReceiver::~NotificationReceiver() {
    post_->detach();
}

void NotificationReceiver::customEvent(QEvent* event) {
    post_->acknowledgeDelivery();
    if (event->type() == NotificationEvent::eventType())
        deliver_(static_cast<NotificationEvent*>(event)->source());
}

}  // namespace platform
