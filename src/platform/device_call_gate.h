// The call-in-progress gate of a device: what lets release() close an OS handle while other
// threads may be inside calls on it.
//
// Every call of a device enters the gate first and leaves it when it returns. release() shuts
// the gate (no call enters any more), wakes the calls inside through the device's own `wake`,
// and waits until every one has left; only then may the device close its handle, so no call
// ever touches a closed (or reused) one. A call that wakes from a blocking wait asks released()
// and gives up.
//
// A thread that releases from inside a call of its own (a test double's hook does) waits for
// the other threads' calls only: it would wait for itself for ever.
//
// Thread-safety: every member may be called from any thread at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class DeviceCallGate {
  public:
    // One call from enter() to its end; false when the gate was shut before it came.
    class [[nodiscard]] Call {
      public:
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        Call(Call&& other) noexcept;
        Call& operator=(Call&&) = delete;
        ~Call();
        explicit operator bool() const { return gate_ != nullptr; }

      private:
        friend class DeviceCallGate;
        explicit Call(DeviceCallGate* gate) : gate_(gate) {}
        DeviceCallGate* gate_;
    };

    DeviceCallGate() = default;
    DeviceCallGate(const DeviceCallGate&) = delete;
    DeviceCallGate& operator=(const DeviceCallGate&) = delete;

    Call enter();

    // Whether release() has shut the gate.
    bool released() const;

    // Shuts the gate, then calls `wake` (with no lock of the gate held, so that it may take the
    // device's own locks) and waits until every call of another thread has left; with
    // `wakeAgainEvery`, calls `wake` again each time that passes while calls are left (for an
    // OS that cannot be told once for all, such as an I/O started just after a cancel). True
    // for the release that shut the gate: that caller closes the handle once this returns. A
    // later release answers false at once, without waiting.
    bool release(const std::function<void()>& wake,
                 std::optional<std::chrono::milliseconds> wakeAgainEvery = std::nullopt);

  private:
    void leave();
    // Under the lock: no call of a thread other than this one is inside.
    bool othersLeft() const;

    mutable std::mutex mutex_;
    std::condition_variable left_;
    bool released_ = false;
    std::vector<std::thread::id> inside_;  // one entry per call in progress
};

}  // namespace platform
