// The receiver: its start, the watcher thread and the notification handler.
#include <QStringLiteral>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "link/failure_reason.h"
#include "link/hand_off_pacer.h"
#include "link/serial_link.h"

namespace kxlink {
namespace {

using Clock = std::chrono::steady_clock;

// What a watcher works with: its own references, so nothing it uses is freed under it.
struct WatcherContext {
    std::shared_ptr<platform::SerialDevice> device;
    std::shared_ptr<platform::ManualResetEvent> postEvent;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<std::size_t>> lastHandOff;
    std::shared_ptr<LinkState::Arrival> arrival;
    platform::Clock& clock;
    std::uintptr_t session;
    platform::EventFactory& events;
    std::shared_ptr<platform::NotificationPost> post;
    platform::Boxes& boxes;
    bool paceHandOffs;
};

// Holds the hand-off as long as the line's rate asks (hand_off_pacer.h). The post event is
// reset here (the window's thread sets it only after a notification), so waiting on it is a
// pause that a close ends at once by releasing it. False when released.
bool paceHandOff(const WatcherContext& context, const HandOffPacer& pacer) {
    const auto hold = pacer.holdAt(Clock::now());
    if (hold.count() == 0) return true;
    return context.postEvent->waitFor(hold) != platform::WaitResult::Released;
}

void stampArrival(const WatcherContext& context) {
    const platform::Timestamp now = context.clock.now();
    context.arrival->steadyNs.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.steady.time_since_epoch())
            .count());
    context.arrival->wallNs.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.wall.time_since_epoch()).count());
}

platform::Timestamp arrivalOf(const LinkState::Arrival& arrival) {
    return {std::chrono::steady_clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::nanoseconds(arrival.steadyNs.load()))),
            std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(arrival.wallNs.load())))};
}

void CommWatchThread(const WatcherContext& context) {
    auto created = context.events.create(false);
    if (!created) {
        context.boxes.notice(QStringLiteral("overlapped.hEvent Create Error !"),
                             reasonOf(created.error()));
        return;
    }
    // A legacy event (link_state.h): nothing waits on it.
    const auto legacyWatchEvent = std::move(created).value();
    HandOffPacer pacer;
    std::optional<Clock::time_point> handedOffAt;
    while (context.running->load()) {
        // The previous notification is handled first: the device reports input for as long
        // as some is queued, so waiting on it before the window's thread has read would
        // announce the same bytes twice.
        if (context.postEvent->wait() == platform::WaitResult::Released) break;
        // Its size is known now: the handler stored it before it set the event.
        if (handedOffAt)
            pacer.record(*std::exchange(handedOffAt, std::nullopt), context.lastHandOff->load());
        auto events = context.device->waitEvent();
        // A released device can deliver nothing more; every step that releases it has also
        // told this watcher to stop.
        if (!events && events.error().kind == platform::ErrorKind::Released) break;
        if (!events || !(events.value() & platform::kEventRxChar)) continue;

        stampArrival(context);
        context.postEvent->reset();
        if (context.paceHandOffs && !paceHandOff(context, pacer)) break;
        handedOffAt = Clock::now();
        if (auto posted = context.post->post(context.session); !posted) {
            context.boxes.notice(QStringLiteral("PostMessage Error !"), reasonOf(posted.error()));
            break;
        }
    }
    legacyWatchEvent->release();
}

}  // namespace

void SerialLink::receiverStart() {
    if (!state_.PortOpen) {
        events_.setStatus(QStringLiteral("Port is not Opened"));
        return;
    }
    events_.receivingStarted();

    // Set before the thread starts, so that a close that comes first still stops it.
    state_.WatchRunning = std::make_shared<std::atomic<bool>>(true);
    state_.LastHandOff = std::make_shared<std::atomic<std::size_t>>(0);
    state_.LastArrival = std::make_shared<LinkState::Arrival>();
    if (state_.PortHandle && state_.PostEvent) {
        WatcherContext context{state_.PortHandle,  state_.PostEvent,      state_.WatchRunning,
                               state_.LastHandOff, state_.LastArrival,    platform_.clock,
                               state_.Session,     platform_.events,      platform_.post,
                               platform_.boxes,    platform_.paceHandOffs};
        if (!platform_.threads.start([context] { CommWatchThread(context); }).ok())
            platform_.boxes.owned(QStringLiteral("No CreateThread!"));
    }
    if (state_.PortHandle) (void)state_.PortHandle->raiseDtr();
    events_.setStatus(QStringLiteral("Receiving Data..."));
}

void SerialLink::onNotification(std::uintptr_t source) {
    // A notification that outlived its session (closed, or closed and opened again) or whose
    // port a failure path released has nothing left to read.
    if (source == 0 || source != state_.Session || !state_.PortHandle || !state_.PostEvent) return;
    auto device = state_.PortHandle;
    auto postEvent = state_.PostEvent;

    const platform::Timestamp arrivedAt =
        state_.LastArrival ? arrivalOf(*state_.LastArrival) : platform_.clock.now();
    auto queued = device->clearErrors();
    if (!queued) {
        events_.linkFailed({QStringLiteral("ClearCommError !"), reasonOf(queued.error()),
                            queued.error().kind, false});
        platform_.boxes.notice(QStringLiteral("ClearCommError !"), reasonOf(queued.error()));
        (void)device->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
        // Reception goes on: without this the next batch would wait for good.
        postEvent->set();
        return;
    }

    // Several reads of at most the buffer's size: what a count above it announces is read
    // in order, none of it lost. Whatever arrives later wakes the watcher again.
    std::uint8_t buffer[kReceiveBufferSize];
    std::vector<std::uint8_t> received;
    std::uint32_t remaining = queued.value();
    while (remaining > 0) {
        auto got = device->read(buffer, std::min<std::size_t>(remaining, sizeof buffer));
        if (!got) {
            if (!received.empty())
                events_.appendReceived(received.data(), received.size(), arrivedAt);
            readFailurePath(got.error());
            return;
        }
        if (got.value() == 0) break;
        received.insert(received.end(), buffer, buffer + got.value());
        remaining -= static_cast<std::uint32_t>(got.value());
    }
    if (!received.empty()) events_.appendReceived(received.data(), received.size(), arrivedAt);
    if (state_.LastHandOff) state_.LastHandOff->store(received.size());
    postEvent->set();
}

void SerialLink::readFailurePath(const platform::Error& error) {
    events_.linkFailed({QStringLiteral("ReadFile Error!"), reasonOf(error), error.kind, true});
    endLinkOnFailure(
        [&] { platform_.boxes.notice(QStringLiteral("ReadFile Error!"), reasonOf(error)); });
}

}  // namespace kxlink
