/*
 * Records each box under a mutex, then runs the test's hook on the calling thread in place of the
 * operator's wait.
 */
#include "platform/fakes/fake_boxes.h"

namespace platform::fakes {

std::vector<ShownBox> FakeBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

QStringList FakeBoxes::texts(BoxKind kind) const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& box : shown_)
        if (box.kind == kind) out << box.text;
    return out;
}

void FakeBoxes::clear() {
    std::lock_guard lock(mutex_);
    shown_.clear();
}

void FakeBoxes::whileShown(std::function<void(const ShownBox&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FakeBoxes::show(const ShownBox& box) {
    // The hook is copied and run after the lock is gone, so it may call shown() or raise another
    // box without deadlock.
    std::function<void(const ShownBox&)> hook;
    {
        std::lock_guard lock(mutex_);
        shown_.push_back(box);
        hook = hook_;
    }
    if (hook) hook(box);
}

}  // namespace platform::fakes
