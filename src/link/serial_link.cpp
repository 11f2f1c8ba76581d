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
    state_.PortOpen = false;
    state_.Session = 0;
}

void SerialLink::endSession() {
    state_.PortOpen = false;
    state_.Session = 0;
}

void SerialLink::showClosed() {
    view_.setOpenButtonEnabled(true);
    view_.setStatus(QStringLiteral("Port is Closed!"));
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
    if (auto event = std::exchange(state_.ReadOverlapped.hEvent, nullptr)) event->release();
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
