#include "platform/device_call_gate.h"

#include <algorithm>

namespace platform {

DeviceCallGate::Call::Call(Call&& other) noexcept : gate_(other.gate_) {
    other.gate_ = nullptr;
}

DeviceCallGate::Call::~Call() {
    if (gate_ != nullptr) gate_->leave();
}

DeviceCallGate::Call DeviceCallGate::enter() {
    std::lock_guard lock(mutex_);
    if (released_) return Call(nullptr);
    inside_.push_back(std::this_thread::get_id());
    return Call(this);
}

void DeviceCallGate::leave() {
    std::lock_guard lock(mutex_);
    // Which of this thread's entries goes does not matter; the count does.
    auto it = std::find(inside_.begin(), inside_.end(), std::this_thread::get_id());
    if (it != inside_.end()) {
        *it = inside_.back();
        inside_.pop_back();
    }
    left_.notify_all();
}

bool DeviceCallGate::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

bool DeviceCallGate::othersLeft() const {
    const auto self = std::this_thread::get_id();
    return std::all_of(inside_.begin(), inside_.end(),
                       [self](std::thread::id id) { return id == self; });
}

bool DeviceCallGate::release(const std::function<void()>& wake,
                             std::optional<std::chrono::milliseconds> wakeAgainEvery) {
    {
        std::lock_guard lock(mutex_);
        if (released_) return false;
        released_ = true;
    }
    for (;;) {
        if (wake) wake();
        std::unique_lock lock(mutex_);
        if (!wakeAgainEvery) {
            left_.wait(lock, [this] { return othersLeft(); });
            return true;
        }
        if (left_.wait_for(lock, *wakeAgainEvery, [this] { return othersLeft(); })) return true;
    }
}

}  // namespace platform
