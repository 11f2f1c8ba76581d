/*
 * Checks an event that stays signalled until it is reset, and that can be released to end it for
 * good. Waits tell apart a signal, a timeout and a release, both on the calling thread and on a
 * second one. The factory is checked for the initial state it gives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/manual_reset_event.h"

namespace {

using namespace std::chrono_literals;
using platform::ManualResetEvent;
using platform::WaitResult;

constexpr auto kGuard = 5s;

TEST(ManualResetEvent, StaysSignalledUntilReset) {
    ManualResetEvent event(false);
    EXPECT_FALSE(event.isSignalled());
    EXPECT_EQ(event.waitFor(1ms), WaitResult::TimedOut);

    event.set();
    EXPECT_TRUE(event.isSignalled());
    EXPECT_EQ(event.wait(), WaitResult::Signalled);
    EXPECT_EQ(event.waitFor(0ms), WaitResult::Signalled);  // a wait does not reset it

    event.reset();
    EXPECT_FALSE(event.isSignalled());
    EXPECT_EQ(event.waitFor(1ms), WaitResult::TimedOut);

    EXPECT_TRUE(ManualResetEvent(true).isSignalled());
}

TEST(ManualResetEvent, SetWakesAWaiterOnAnotherThread) {
    ManualResetEvent event(false);
    // The waiter's own bound is twice kGuard, so a missed wake-up fails the check below before the
    // wait can time out by itself. The order of the threads does not matter: a set that comes
    // first is still there when the wait begins.
    auto waiter = std::async(std::launch::async, [&] { return event.waitFor(kGuard * 2); });
    event.set();
    ASSERT_EQ(waiter.wait_for(kGuard), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitResult::Signalled);
}

TEST(ManualResetEvent, ReleaseWakesWaitersAndEndsTheEvent) {
    ManualResetEvent event(false);
    auto waiter = std::async(std::launch::async, [&] { return event.wait(); });
    // A wait that starts after the release also ends with Released, so the test need not know
    // whether the waiter is already blocked.
    event.release();
    ASSERT_EQ(waiter.wait_for(kGuard), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WaitResult::Released);

    EXPECT_TRUE(event.isReleased());
    event.set();  // ignored once released
    EXPECT_FALSE(event.isSignalled());
    EXPECT_EQ(event.wait(), WaitResult::Released);
    // The hour shows that a released event answers at once; a real wait would stall the test.
    EXPECT_EQ(event.waitFor(1h), WaitResult::Released);
    EXPECT_EQ(event.releaseCount(), 1);

    event.release();
    EXPECT_EQ(event.releaseCount(), 2);  // a second release is counted, so a test can catch it
}

TEST(ManualResetEvent, ReleaseWinsOverASetEvent) {
    // The event is signalled when it is released, yet the wait must report Released and not the
    // earlier signal.
    ManualResetEvent event(true);
    event.release();
    EXPECT_FALSE(event.isSignalled());
    EXPECT_EQ(event.waitFor(0ms), WaitResult::Released);
}

TEST(RealEventFactory, CreatesEventsInTheAskedState) {
    platform::RealEventFactory factory;
    auto on = factory.create(true);
    auto off = factory.create(false);
    ASSERT_TRUE(on && off);
    EXPECT_TRUE(on.value()->isSignalled());
    EXPECT_FALSE(off.value()->isSignalled());
}

}  // namespace
