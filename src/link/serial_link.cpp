#include "link/serial_link.h"

#include <QStringLiteral>
#include <utility>

namespace kxlink {

SerialLink::SerialLink(LinkPlatform platform, LinkView& view)
    : platform_(std::move(platform)), view_(view) {}

SerialLink::~SerialLink() {
    shutDown();
}

void SerialLink::shutDown() {
    stopWatcher();
    releaseAll();
    endSession();
}

void SerialLink::endSession() {
    state_.PortOpen = false;
    state_.Session = 0;
}

void SerialLink::showClosed() {
    view_.setOpenButtonEnabled(true);
    view_.setStatus(QStringLiteral("Port is Closed!"));
}

// The link is ended before the box goes up: a click, a tick or a notification that the
// box's own loop still delivers finds the port gone, instead of using the failed device and
// telling the operator a second time. What the link held is released once the box is done.
void SerialLink::endLinkOnFailure(const std::function<void()>& tell) {
    const std::uint64_t attempt = opens_;
    stopWatcher();
    auto readEvent = std::exchange(state_.ReadOverlapped.legacyEvent, nullptr);
    auto postEvent = std::exchange(state_.PostEvent, nullptr);
    auto device = std::exchange(state_.PortHandle, nullptr);
    endSession();
    tell();
    if (readEvent) readEvent->release();
    if (postEvent) postEvent->release();
    if (device) device->release();
    if (opens_ == attempt) showClosed();
}

void SerialLink::stopWatcher() {
    if (state_.WatchRunning) state_.WatchRunning->store(false);
}

// Each release happens once: the handle leaves the link state as it is released, and what
// is no longer held is not released again.
void SerialLink::releasePostEvent() {
    if (auto event = std::exchange(state_.PostEvent, nullptr)) event->release();
}

void SerialLink::releaseReadEvent() {
    if (auto event = std::exchange(state_.ReadOverlapped.legacyEvent, nullptr)) event->release();
}

void SerialLink::releaseDevice() {
    if (auto device = std::exchange(state_.PortHandle, nullptr)) device->release();
}

void SerialLink::releaseAll() {
    releasePostEvent();
    releaseReadEvent();
    releaseDevice();
}

}  // namespace kxlink
