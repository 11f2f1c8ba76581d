// The fake device's less obvious behaviours, which the link tests lean on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/fakes/fake_serial_device.h"

namespace {

using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::WriteOutcome;
using platform::fakes::DeviceCall;
using platform::fakes::FakeSerialDevice;
using platform::fakes::FakeSerialPorts;

// An upper bound for waits that should end almost at once, so a lost wake-up becomes a failed
// check; a passing run does not spend it.
constexpr auto kGuard = 5s;

// Polls every millisecond until the device reports a thread inside its wait, and gives up with
// false after kGuard. Tests call it before acting on the device, so that the action has to wake a
// blocked waiter and does not merely come before the wait.
bool awaitWaiting(const FakeSerialDevice& device) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!device.waiting()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(FakeSerialDevice, HeldWriteCompletesWhenTheHoldEndsOrIsDroppedAtTheBound) {
    FakeSerialDevice device;
    device.holdWrites(true);
    auto first = device.writeByte(0x01);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), WriteOutcome::Pending);
    // The hold is still on, so the 1 ms bound runs out. That drops byte 0x01 for good: the next
    // completion has nothing left to wait for, and 0x01 is absent from written() further down.
    auto timedOut = device.completeWrite(1ms);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, ErrorKind::TimedOut);
    EXPECT_TRUE(device.completeWrite(0ms)) << "the timed-out byte is gone";

    auto second = device.writeByte(0x02);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), WriteOutcome::Pending);
    // The one-hour bound is far beyond kGuard, so finishing in time can only come from the hold
    // ending, not from a timeout. It does not matter whether the hold ends before or after this
    // thread enters the call.
    auto completion = std::async(std::launch::async, [&] { return device.completeWrite(1h); });
    device.holdWrites(false);
    ASSERT_EQ(completion.wait_for(kGuard), std::future_status::ready);
    EXPECT_TRUE(completion.get());
    EXPECT_EQ(device.written(), std::vector<std::uint8_t>{0x02});

    // With the hold off, a byte is done within writeByte itself and needs no completeWrite.
    auto third = device.writeByte(0x03);
    ASSERT_TRUE(third);
    EXPECT_EQ(third.value(), WriteOutcome::Done);
    EXPECT_EQ(device.written(), (std::vector<std::uint8_t>{0x02, 0x03}));
}

TEST(FakeSerialDevice, FailsOnCueAsOftenAsTold) {
    FakeSerialDevice device;
    std::uint8_t buffer[4];
    // The count of 2 covers the next two reads, and the third succeeds although nothing was
    // delivered. All three are recorded, hence the count of 3 below.
    device.failNext(DeviceCall::Read, 2);
    for (int i = 0; i < 2; ++i) {
        auto n = device.read(buffer, sizeof buffer);
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().kind, ErrorKind::OsFailure);
        EXPECT_EQ(n.error().osCode, 5);
        EXPECT_EQ(n.error().message, "injected failure");
    }
    EXPECT_TRUE(device.read(buffer, sizeof buffer));
    EXPECT_EQ(device.count(DeviceCall::Read), 3) << "failed calls are recorded too";

    // Unlike failNext, this lasts until clearFailures and carries the given error in place of the
    // default injected one.
    device.failAlways(DeviceCall::Purge, platform::Error::of(ErrorKind::HungUp, "gone"));
    for (int i = 0; i < 3; ++i) {
        auto status = device.purge(platform::kPurgeRxClear);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, ErrorKind::HungUp);
    }
    EXPECT_TRUE(device.purges().empty()) << "a failing call changes nothing";
    device.clearFailures();
    EXPECT_TRUE(device.purge(platform::kPurgeRxClear));
}

TEST(FakeSerialDevice, WaitEventWakesForEachReason) {
    struct Case {
        const char* name;
        std::function<void(FakeSerialDevice&)> act;
        bool released;
        std::uint32_t events;
    };
    // A released wait gives an error; the other wake-ups give a successful result with an event
    // mask. That mask is 0 when the wait was merely cut short by a mask change or a purge, while a
    // hang-up looks the same as arriving input.
    const Case cases[] = {
        {"input", [](auto& d) { d.deliver({0x10}); }, false, platform::kEventRxChar},
        {"mask change", [](auto& d) { (void)d.setEventMask(platform::kEventRxChar); }, false, 0},
        {"purge", [](auto& d) { (void)d.purge(platform::kPurgeRxAbort); }, false, 0},
        {"hang-up", [](auto& d) { d.hangUp(); }, false, platform::kEventRxChar},
        {"release", [](auto& d) { d.release(); }, true, 0},
    };
    for (const auto& c : cases) {
        // A new device for each row keeps a release or a hang-up from leaking into the next case.
        FakeSerialDevice device;
        ASSERT_TRUE(device.setEventMask(platform::kEventRxChar));
        auto waiter = std::async(std::launch::async, [&] { return device.waitEvent(); });
        ASSERT_TRUE(awaitWaiting(device)) << c.name;
        c.act(device);
        if (waiter.wait_for(kGuard) != std::future_status::ready) {
            ADD_FAILURE() << c.name << " did not wake the waiter";
            // The future from std::async blocks in its destructor until the thread ends, so a
            // waiter that was not woken must be let go here. Releasing the device does that, and
            // the loop can go on to the remaining rows.
            device.release();
            waiter.wait();
            continue;
        }
        auto event = waiter.get();
        EXPECT_FALSE(device.waiting()) << c.name;
        if (c.released) {
            ASSERT_FALSE(event) << c.name;
            EXPECT_EQ(event.error().kind, ErrorKind::Released);
        } else {
            ASSERT_TRUE(event) << c.name;
            EXPECT_EQ(event.value(), c.events) << c.name;
        }
    }
}

TEST(FakeSerialDevice, AHookCanReleaseTheDeviceWhileItsCallIsUnderWay) {
    FakeSerialDevice device;
    device.deliver({1, 2, 3});
    // The hook runs inside read() and releases the device from there. The read must notice this
    // afterwards and report Released, even though three bytes were queued.
    device.onCall(DeviceCall::Read, [&] { device.release(); });
    std::uint8_t buffer[4];
    auto n = device.read(buffer, sizeof buffer);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().kind, ErrorKind::Released);
    EXPECT_EQ(device.releaseCount(), 1);
    device.release();
    EXPECT_EQ(device.releaseCount(), 2) << "every release is counted";
}

TEST(FakeSerialPorts, HandsOutThePreparedDeviceAndFailsOnCue) {
    FakeSerialPorts ports;
    auto prepared = ports.nextDevice();
    prepared->failNext(DeviceCall::RaiseDtr);
    // The failure is meant for the first open alone. That open must not use up the prepared
    // device, which COM2 then receives with its queued DTR failure intact; both names are
    // recorded, the failed one too.
    ports.failOpen();

    EXPECT_FALSE(ports.open("COM1"));
    auto opened = ports.open("COM2");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value().get(), prepared.get());
    EXPECT_EQ(ports.lastDevice(), prepared);
    EXPECT_FALSE(opened.value()->raiseDtr());
    EXPECT_EQ(ports.openedNames(), (std::vector<std::string>{"COM1", "COM2"}));
    EXPECT_NE(ports.nextDevice(), prepared) << "the next open gets a new device";
}

}  // namespace
