// The gate every device closes its handle behind: calls from several threads, a release from
// yet another, and what the release may and may not wait for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device_call_gate.h"

namespace {

using namespace std::chrono_literals;
using platform::DeviceCallGate;

// A blocking wait of a device as the gate sees it: ends when woken, and learns why from the
// gate.
struct BlockingWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    int wakes = 0;

    void wake() {
        std::lock_guard lock(mutex);
        woken = true;
        ++wakes;
        cv.notify_all();
    }
    void await() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return woken; });
    }
};

TEST(DeviceCallGate, ShutsForNewCallsAndOnlyOnce) {
    DeviceCallGate gate;
    {
        auto call = gate.enter();
        EXPECT_TRUE(call);
        EXPECT_FALSE(gate.released());
    }
    int wakes = 0;
    EXPECT_TRUE(gate.release([&] { ++wakes; }));
    EXPECT_TRUE(gate.released());
    EXPECT_FALSE(gate.enter());
    EXPECT_FALSE(gate.release([&] { ++wakes; })) << "the second release closes nothing";
    EXPECT_EQ(wakes, 1);
}

// The release wakes the calls inside and returns only once the last has left: what a device
// does after it (closing the handle) can no longer meet a call.
TEST(DeviceCallGate, ReleaseFromAnotherThreadWakesAndWaitsForEveryCall) {
    DeviceCallGate gate;
    BlockingWait wait;
    constexpr int kCallers = 4;
    std::atomic<int> inside{0};
    std::atomic<int> gaveUp{0};
    std::atomic<bool> handleClosed{false};
    std::vector<std::thread> callers;
    callers.reserve(kCallers);
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            auto call = gate.enter();
            ASSERT_TRUE(call);
            ++inside;
            wait.await();
            if (gate.released()) ++gaveUp;
            // Still inside: the handle must be open.
            EXPECT_FALSE(handleClosed.load());
        });
    }
    while (inside.load() < kCallers) std::this_thread::sleep_for(1ms);
    auto releaser = std::async(std::launch::async, [&] {
        const bool closes = gate.release([&] { wait.wake(); });
        handleClosed = true;
        return closes;
    });
    EXPECT_TRUE(releaser.get());
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(gaveUp.load(), kCallers);
}

// A call that an OS cannot wake once for all (an I/O it started just after the wake) is woken
// again until it leaves.
TEST(DeviceCallGate, WakesAgainWhileACallStaysInside) {
    DeviceCallGate gate;
    std::mutex mutex;
    std::condition_variable cv;
    int wakes = 0;
    std::promise<void> entered;
    auto caller = std::async(std::launch::async, [&] {
        auto call = gate.enter();
        entered.set_value();
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return wakes >= 3; });
    });
    entered.get_future().wait();
    EXPECT_TRUE(gate.release(
        [&] {
            std::lock_guard lock(mutex);
            ++wakes;
            cv.notify_all();
        },
        5ms));
    caller.get();
    std::lock_guard lock(mutex);
    EXPECT_GE(wakes, 3);
}

// A second release while the first still waits neither waits nor closes anything.
TEST(DeviceCallGate, ALaterReleaseDoesNotWaitForTheFirst) {
    DeviceCallGate gate;
    BlockingWait wait;
    std::promise<void> entered;
    auto caller = std::async(std::launch::async, [&] {
        auto call = gate.enter();
        entered.set_value();
        wait.await();
    });
    entered.get_future().wait();
    auto first = std::async(std::launch::async, [&] { return gate.release({}); });
    while (!gate.released()) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(gate.release({}));
    EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout)
        << "the first release returned while a call was inside";
    wait.wake();
    EXPECT_TRUE(first.get());
    caller.get();
}

// A release from inside a call of the same thread (a test double's hook) does not wait for
// itself, but does wait for the other threads' calls.
TEST(DeviceCallGate, AReleaseFromInsideACallWaitsOnlyForTheOthers) {
    DeviceCallGate gate;
    BlockingWait wait;
    std::promise<void> entered;
    std::atomic<bool> otherDone{false};  // set as the other call's last step inside
    auto other = std::async(std::launch::async, [&] {
        auto call = gate.enter();
        entered.set_value();
        wait.await();
        otherDone = true;
    });
    entered.get_future().wait();
    auto own = gate.enter();
    ASSERT_TRUE(own);
    EXPECT_TRUE(gate.release([&] { wait.wake(); }));
    EXPECT_TRUE(otherDone.load());
    other.get();
}

// Calls come and go on several threads while another releases: every call either entered
// before the release returned or was refused, and none is inside once it has returned.
TEST(DeviceCallGate, CallsRacingAReleaseAreAllInOrOut) {
    for (int round = 0; round < 50; ++round) {
        DeviceCallGate gate;
        std::atomic<int> inside{0};
        std::atomic<bool> closed{false};
        std::atomic<bool> lateCall{false};
        std::vector<std::thread> callers;
        callers.reserve(3);
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&] {
                for (;;) {
                    auto call = gate.enter();
                    if (!call) return;
                    ++inside;
                    if (closed.load()) lateCall = true;
                    --inside;
                }
            });
        }
        std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(gate.release({}));
        closed = true;
        EXPECT_EQ(inside.load(), 0);
        for (auto& caller : callers) caller.join();
        EXPECT_FALSE(lateCall.load()) << "round " << round;
    }
}

}  // namespace
