// The contract every serial device keeps (serial_device.h), run by each backend on a port of
// its own with the line's far end in the test's hands.
#include "contract/serial_device_contract.h"

#include <algorithm>
#include <random>
#include <thread>
#include <utility>

namespace contract {

namespace {

using namespace std::chrono_literals;
using platform::ErrorKind;
using platform::LineSettings;
using platform::Parity;
using platform::StopBits;
using platform::WriteOutcome;

constexpr std::chrono::milliseconds kGuard = 10s;

}  // namespace

void PrintTo(const ContractBackend& backend, std::ostream* out) {
    *out << backend.name;
}

void SerialDeviceContract::SetUp() {
    port_ = GetParam().open();
    ASSERT_TRUE(port_.device) << "no port to test";
    ASSERT_TRUE(port_.farEnd) << "no far end";
}

void SerialDeviceContract::TearDown() {
    if (port_.device) port_.device->release();
}

void SerialDeviceContract::awaitBlocked(const std::function<bool()>& probe) {
    if (!probe) {
        std::this_thread::sleep_for(200ms);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!probe() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

std::vector<std::uint8_t> SerialDeviceContract::receive(std::size_t count) {
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buffer;
    while (got.size() < count) {
        auto event = device().waitEvent();
        if (!event) break;
        if ((event.value() & platform::kEventRxChar) == 0) continue;
        auto queued = device().clearErrors();
        if (!queued) break;
        buffer.resize(std::max<std::uint32_t>(queued.value(), 1));
        auto n = device().read(buffer.data(), buffer.size());
        if (!n) break;
        got.insert(got.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(n.value()));
    }
    return got;
}

bool SerialDeviceContract::fillTheLine(std::vector<std::uint8_t>* taken) {
    const auto ahead = farEnd().stopTaking();
    if (taken) *taken = ahead;
    // A line whose buffer packs what it holds (a TCP connection's receiver) finds room again
    // now and then: it counts as full once a pending byte stayed so for a while (that byte is
    // dropped, as a timed-out write is) and the next one is pending too.
    int stuck = 0;  // pending bytes in a row that stayed pending
    for (int i = 0; i < (1 << 22); ++i) {
        const auto byte = static_cast<std::uint8_t>(i % 251);
        auto written = device().writeByte(byte);
        if (!written) {
            ADD_FAILURE() << written.error().message;
            return false;
        }
        if (written.value() == WriteOutcome::Pending) {
            if (stuck >= GetParam().fullLineChecks) return true;
            const auto waited = device().completeWrite(100ms);
            if (!waited && waited.error().kind == ErrorKind::TimedOut) {
                ++stuck;
                continue;
            }
            if (!waited) {
                ADD_FAILURE() << waited.error().message;
                return false;
            }
        }
        stuck = 0;
        if (taken) taken->push_back(byte);
    }
    ADD_FAILURE() << "the line never filled";
    return false;
}

TEST_P(SerialDeviceContract, AnswersWhatTheLinkAsksOfItAtOpen) {
    platform::CommTimeouts atOnce;
    atOnce.readInterval = platform::CommTimeouts::kMaxTimeout;
    EXPECT_TRUE(device().setTimeouts(atOnce));
    EXPECT_TRUE(device().setQueueSizes(4096, 4096));
    EXPECT_TRUE(device().purge(platform::kPurgeTxClear | platform::kPurgeRxClear));
}

TEST_P(SerialDeviceContract, AppliesSettingsAndRefusesImpossibleOnesBeforeTouchingTheDevice) {
    for (const LineSettings settings : {LineSettings{115200, 8, Parity::None, StopBits::One},
                                        LineSettings{9600, 8, Parity::None, StopBits::Two},
                                        LineSettings{19200, 8, Parity::None, StopBits::One}}) {
        SCOPED_TRACE(platform::describe(settings));
        ASSERT_TRUE(device().setLineSettings(settings));
        auto applied = device().lineSettings();
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ(applied.value(), settings);
    }
    for (const LineSettings bad : {LineSettings{0, 8, Parity::None, StopBits::One},
                                   LineSettings{9600, 9, Parity::None, StopBits::One},
                                   LineSettings{9600, 8, Parity::None, StopBits::OnePointFive}}) {
        SCOPED_TRACE(platform::describe(bad));
        auto refused = device().setLineSettings(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::BadArgument) << refused.error().message;
    }
    auto kept = device().lineSettings();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.value(), (LineSettings{19200, 8, Parity::None, StopBits::One}));
}

TEST_P(SerialDeviceContract, AByteWrittenArrivesAtTheFarEnd) {
    std::vector<std::uint8_t> sent;
    for (std::uint8_t byte : {0x3A, 0x71, 0x00, 0xFF}) {
        auto written = device().writeByte(byte);
        ASSERT_TRUE(written) << written.error().message;
        if (written.value() == WriteOutcome::Pending) {
            ASSERT_TRUE(device().completeWrite(5s));
        }
        sent.push_back(byte);
    }
    EXPECT_EQ(farEnd().read(sent.size(), 5s), sent);
}

TEST_P(SerialDeviceContract, WaitEventWakesForInputAndAgainWhileBytesAreQueued) {
    ASSERT_TRUE(device().setEventMask(platform::kEventRxChar));
    auto waiter =
        startBlocking<platform::Result<std::uint32_t>>([this] { return device().waitEvent(); });
    ASSERT_TRUE(farEnd().write({0x42, 0x43}, kGuard));
    auto event = finish(waiter, kGuard);
    ASSERT_TRUE(event && event->ok());
    EXPECT_EQ(event->value(), platform::kEventRxChar);

    // The bytes are still queued: the next wait answers at once, whether the system reports
    // arrivals or what is queued.
    auto again = device().waitEvent();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), platform::kEventRxChar);
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    std::uint32_t queued = 0;
    while (queued < 2 && std::chrono::steady_clock::now() < deadline) {
        auto count = device().clearErrors();
        ASSERT_TRUE(count);
        queued = count.value();
    }
    EXPECT_EQ(queued, 2u);
    std::uint8_t buffer[16];
    auto n = device().read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    ASSERT_EQ(n.value(), 2u);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[1], 0x43);
}

// setEventMask and purge both complete a waiting waitEvent() with 0. The wake-up is
// repeated until the waiter answers, so it does not matter when the thread got there.
TEST_P(SerialDeviceContract, WaitEventAnswersZeroOnMaskChangeAndPurge) {
    const std::pair<const char*, std::function<platform::Status()>> wakers[] = {
        {"setEventMask", [&] { return device().setEventMask(platform::kEventRxChar); }},
        {"setEventMask(0)", [&] { return device().setEventMask(0); }},
        {"purge",
         [&] { return device().purge(platform::kPurgeRxAbort | platform::kPurgeRxClear); }},
    };
    for (const auto& [what, wake] : wakers) {
        ASSERT_TRUE(device().setEventMask(platform::kEventRxChar));
        auto waiter = std::async(std::launch::async, [&] { return device().waitEvent(); });
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (waiter.wait_for(20ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(wake()) << what;
        }
        auto event = finish(waiter, 0s);
        ASSERT_TRUE(event && event->ok()) << what;
        EXPECT_EQ(event->value(), 0u) << what;
    }
    // The waits ended by the device itself leave it working.
    ASSERT_TRUE(device().setEventMask(platform::kEventRxChar));
    ASSERT_TRUE(farEnd().write({7}, kGuard));
    EXPECT_EQ(receive(1), std::vector<std::uint8_t>{7});
}

TEST_P(SerialDeviceContract, ReleaseWakesAWaiterAndClosesOnlyAfterIt) {
    ASSERT_TRUE(device().setEventMask(platform::kEventRxChar));
    auto waiter =
        startBlocking<platform::Result<std::uint32_t>>([this] { return device().waitEvent(); });
    device().release();
    auto event = finish(waiter, kGuard);
    ASSERT_TRUE(event);
    ASSERT_FALSE(event->ok());
    EXPECT_EQ(event->error().kind, ErrorKind::Released);
}

TEST_P(SerialDeviceContract, ReleaseEndsABlockedWrite) {
    ASSERT_TRUE(fillTheLine());
    auto writer = startBlocking<platform::Status>([this] { return device().completeWrite(1h); });
    device().release();
    auto status = finish(writer, kGuard);
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->ok());
    EXPECT_EQ(status->error().kind, ErrorKind::Released);
}

TEST_P(SerialDeviceContract, EveryCallFailsReleasedAfterRelease) {
    device().release();
    device().release();  // again: nothing happens
    std::uint8_t buffer[4];
    const std::pair<const char*, std::function<platform::Status()>> calls[] = {
        {"setTimeouts", [&] { return device().setTimeouts({}); }},
        {"setQueueSizes", [&] { return device().setQueueSizes(1, 1); }},
        {"lineSettings", [&] { return device().lineSettings().status(); }},
        {"setLineSettings", [&] { return device().setLineSettings({}); }},
        {"setEventMask", [&] { return device().setEventMask(platform::kEventRxChar); }},
        {"waitEvent", [&] { return device().waitEvent().status(); }},
        {"clearErrors", [&] { return device().clearErrors().status(); }},
        {"purge", [&] { return device().purge(platform::kPurgeRxClear); }},
        {"raiseDtr", [&] { return device().raiseDtr(); }},
        {"read", [&] { return device().read(buffer, sizeof buffer).status(); }},
        {"writeByte", [&] { return device().writeByte(1).status(); }},
        {"completeWrite", [&] { return device().completeWrite(1s); }},
    };
    for (const auto& [what, call] : calls) {
        auto status = call();
        ASSERT_FALSE(status) << what;
        EXPECT_EQ(status.error().kind, ErrorKind::Released) << what;
    }
}

// What the open took (descriptors, handles, the line's events) comes back with the release,
// whatever was under way: a waiter, a write left pending that nobody completed.
TEST_P(SerialDeviceContract, AReleaseGivesBackWhatTheOpenTook) {
    const auto& held = GetParam().heldResources;
    if (!held) GTEST_SKIP() << "the backend holds no OS resources to count";
    const struct {
        const char* what;
        std::function<void()> underWay;
    } cases[] = {
        {"idle", [] {}},
        {"a write left pending", [this] { ASSERT_TRUE(fillTheLine()); }},
    };
    // This fixture's own port counts in the baseline; each case opens one more.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int baseline = held();
        {
            auto extra = GetParam().open();
            ASSERT_TRUE(extra.device);
            std::swap(extra, port_);
            c.underWay();
            device().release();
            std::swap(extra, port_);
        }
        EXPECT_EQ(held(), baseline);
    }
}

TEST_P(SerialDeviceContract, CarriesRandomBytesExactly) {
    ASSERT_TRUE(device().setEventMask(platform::kEventRxChar));
    std::vector<std::uint8_t> data(GetParam().bulkBytes);
    std::mt19937 random(20240611);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());

    auto peer = std::async(std::launch::async, [&] { return farEnd().write(data, 60s); });
    auto reader = std::async(std::launch::async, [&] { return receive(data.size()); });
    auto got = finish(reader, 60s);
    EXPECT_TRUE(peer.get());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), data.size());
    EXPECT_TRUE(*got == data);
}

TEST_P(SerialDeviceContract, PurgeDiscardsQueuedInput) {
    ASSERT_TRUE(farEnd().write(std::vector<std::uint8_t>(10, 0x7E), kGuard));
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    std::uint32_t queued = 0;
    while (queued < 10 && std::chrono::steady_clock::now() < deadline) {
        auto count = device().clearErrors();
        ASSERT_TRUE(count);
        queued = count.value();
    }
    ASSERT_EQ(queued, 10u);

    ASSERT_TRUE(device().purge(platform::kPurgeRxAbort | platform::kPurgeRxClear));
    auto after = device().clearErrors();
    ASSERT_TRUE(after);
    EXPECT_EQ(after.value(), 0u);
    std::uint8_t buffer[16];
    auto n = device().read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(n.value(), 0u);
}

TEST_P(SerialDeviceContract, CompleteWriteFinishesOrDropsThePendingByte) {
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(fillTheLine(&expected));

    // Nobody reads at the far end: the byte is dropped, not sent later.
    auto timedOut = device().completeWrite(10ms);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, ErrorKind::TimedOut);
    EXPECT_TRUE(device().completeWrite(0ms)) << "nothing is pending any more";

    const std::uint8_t last = 0xFF;  // never among the counted bytes
    auto written = device().writeByte(last);
    ASSERT_TRUE(written);
    expected.push_back(last);
    auto peer = std::async(std::launch::async, [&] { return farEnd().read(expected.size(), 30s); });
    if (written.value() == WriteOutcome::Pending) {
        EXPECT_TRUE(device().completeWrite(30s));
    }
    auto got = finish(peer, 30s);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), expected.size());
    EXPECT_TRUE(*got == expected);
}

TEST_P(SerialDeviceContract, PurgeDropsAPendingWrite) {
    ASSERT_TRUE(fillTheLine());
    ASSERT_TRUE(device().purge(platform::kPurgeTxAbort | platform::kPurgeTxClear));
    EXPECT_TRUE(device().completeWrite(0ms)) << "the purged byte is gone, not pending";
    auto next = device().writeByte(1);
    ASSERT_TRUE(next) << next.error().message;
}

TEST_P(SerialDeviceContract, AHungUpLineWakesTheWaiterAndFailsReadsAndWrites) {
    ASSERT_TRUE(device().setEventMask(platform::kEventRxChar));
    auto waiter =
        startBlocking<platform::Result<std::uint32_t>>([this] { return device().waitEvent(); });
    farEnd().hangUp();
    auto event = finish(waiter, kGuard);
    ASSERT_TRUE(event && event->ok()) << event->error().message;
    EXPECT_EQ(event->value(), platform::kEventRxChar);

    auto queued = device().clearErrors();
    ASSERT_TRUE(queued);
    EXPECT_GE(queued.value(), 1u);
    std::uint8_t buffer[16];
    auto n = device().read(buffer, sizeof buffer);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().kind, ErrorKind::HungUp);
    if (!name().empty()) {
        EXPECT_EQ(n.error().message.rfind(name() + ": ", 0), 0u) << n.error().message;
    }

    // Each wait answers at once rather than spinning inside.
    auto second = std::async(std::launch::async, [&] { return device().waitEvent(); });
    auto again = finish(second, kGuard);
    ASSERT_TRUE(again && again->ok());
    EXPECT_EQ(again->value(), platform::kEventRxChar);

    auto written = device().writeByte(1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::HungUp);
}

}  // namespace contract
