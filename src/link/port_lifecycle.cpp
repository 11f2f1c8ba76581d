// Opening and closing the port.
#include <QStringLiteral>
#include <array>

#include "link/serial_link.h"
#include "platform/int_conversion.h"

namespace kxlink {
namespace {

// Parity list positions to parity codes: the list is not in code order.
constexpr std::array<platform::Parity, 5> kParityAtPosition = {
    platform::Parity::Even, platform::Parity::None, platform::Parity::Mark, platform::Parity::Odd,
    platform::Parity::Space};

platform::CommTimeouts immediateReads() {
    platform::CommTimeouts timeouts;
    timeouts.readInterval = platform::CommTimeouts::kMaxTimeout;
    return timeouts;
}

}  // namespace

void SerialLink::open(const PortRequest& request) {
    view_.setStatus(QStringLiteral("Connecting..."));
    // A notice box lets the operator click the open button again before this open goes on;
    // that later open then owns the link state, and this one must leave it alone.
    const std::uint64_t thisOpen = ++opens_;
    auto superseded = [&] { return opens_ != thisOpen; };

    // Handles still held from an earlier session are never overwritten.
    stopWatcher();
    releaseAll();

    state_.PostEvent = platform_.events.create(true);
    if (!state_.PostEvent) {
        platform_.boxes.notice(QStringLiteral("CreateEvent Error!"));
        if (superseded()) return;
        view_.setStatus(QStringLiteral("Open Failed!"));
        return;
    }
    state_.ReadOverlapped.hEvent = platform_.events.create(false);
    if (!state_.ReadOverlapped.hEvent) {
        platform_.boxes.notice(QStringLiteral("CreateEvent Error!"));
        if (superseded()) return;
        releasePostEvent();
        view_.setStatus(QStringLiteral("Open Failed"));
        return;
    }

    auto opened = platform_.ports.open(request.portName.toStdString());
    if (!opened) {
        releasePostEvent();
        releaseReadEvent();
        platform_.boxes.notice(QStringLiteral("Open Failed!"));
        if (superseded()) return;
        view_.setStatus(QStringLiteral("Open Failed"));
        return;
    }
    state_.PortHandle = opened.value();
    auto& device = *state_.PortHandle;
    view_.setStatus(QStringLiteral("System Has Connected to ") + request.portName);

    // Results ignored: a device that cannot do these still gets its line settings tried.
    (void)device.setTimeouts(immediateReads());
    (void)device.setQueueSizes(4096, 1024);
    auto current = device.lineSettings();
    platform::LineSettings settings = current ? current.value() : platform::LineSettings{};

    try {
        settings.baudRate = static_cast<std::uint32_t>(platform::strToInt(request.baudRate));
        settings.byteSize = static_cast<std::uint8_t>(platform::strToInt(request.byteSize));
    } catch (const platform::ConversionError& error) {
        // Nothing may stay held by an open that cannot go on.
        releaseAll();
        state_.PortOpen = false;
        view_.setOpenButtonEnabled(true);
        view_.setStatus(QStringLiteral("Open Failed"));
        platform_.boxes.error(QString::fromUtf8(error.what()));
        return;
    }
    if (request.parityIndex >= 0 &&
        request.parityIndex < static_cast<int>(kParityAtPosition.size()))
        settings.parity = kParityAtPosition[static_cast<std::size_t>(request.parityIndex)];
    if (request.stopBitsIndex >= 0 && request.stopBitsIndex <= 2)
        settings.stopBits = static_cast<platform::StopBits>(request.stopBitsIndex);

    state_.PortOpen = device.setLineSettings(settings).ok();

    if (!device.setEventMask(platform::kEventRxChar)) {
        platform_.boxes.notice(QStringLiteral("SetCommMask Error !"));
        if (superseded()) return;
        releaseAll();
        state_.PortOpen = false;
        view_.setStatus(QStringLiteral("Open Failed"));
        return;
    }

    if (state_.PortOpen) {
        state_.Session = ++lastSession_;
        view_.setOpenButtonEnabled(false);
        receiverStart();
        return;
    }
    releaseAll();
    view_.setStatus(QStringLiteral("Set COM Failed!"));
}

void SerialLink::close() {
    if (!state_.PortOpen) {
        view_.setStatus(QStringLiteral("Port is not Open!"));
        return;
    }
    stopWatcher();
    if (state_.PortHandle) (void)state_.PortHandle->setEventMask(0);
    // No waiting for the outstanding notification: only this thread could end it. Ending the
    // session instead makes any notification still queued, or a handler still showing a
    // notice, leave the released port alone; releasing the event wakes a watcher waiting
    // for it.
    state_.Session = 0;
    releasePostEvent();
    if (state_.PortHandle)
        (void)state_.PortHandle->purge(platform::kPurgeTxAbort | platform::kPurgeRxAbort |
                                       platform::kPurgeTxClear | platform::kPurgeRxClear);
    releaseReadEvent();
    releaseDevice();
    view_.setOpenButtonEnabled(true);
    state_.PortOpen = false;
    view_.setStatus(QStringLiteral("Port is Closed!"));
}

}  // namespace kxlink
