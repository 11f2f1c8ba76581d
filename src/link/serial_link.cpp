#include "link/serial_link.h"

#include <QStringLiteral>
#include <utility>

namespace kxlink {

SerialLink::SerialLink(LinkPlatform platform, LinkEvents& events)
    : platform_(std::move(platform)), events_(events) {}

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
    events_.linkEnded();
    events_.setStatus(QStringLiteral("Port is Closed!"));
}

// The link is ended and everything it held given back before the box goes up: while the box
// is up the window already shows the port closed, the open button works and the device (its
// lock file included) is free for a re-plugged adapter or another program; and a click, a tick
// or a notification that the box's own loop still delivers finds the port gone, instead of
// using the failed device and telling the operator a second time.
void SerialLink::endLinkOnFailure(const std::function<void()>& tell) {
    stopWatcher();
    releaseAll();
    endSession();
    showClosed();
    tell();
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
