// Opening and closing the port.
#include <QStringLiteral>
#include <QStringView>
#include <algorithm>
#include <optional>
#include <utility>

#include "link/failure_reason.h"
#include "link/serial_link.h"
#include "platform/int_conversion.h"

namespace kxlink {
namespace {

platform::CommTimeouts immediateReads() {
    platform::CommTimeouts timeouts;
    timeouts.readInterval = platform::CommTimeouts::kMaxTimeout;
    return timeouts;
}

platform::Error notANumber(const QString& text) {
    return platform::Error::of(platform::ErrorKind::BadArgument,
                               platform::ConversionError(text).what());
}

// A number typed into a settings box: blanks around it are accepted alike (the conversion
// itself skips only leading ones).
std::optional<std::int32_t> settingsNumber(const QString& text) {
    QStringView digits(text);
    while (digits.endsWith(u' ')) digits.chop(1);
    return platform::parseInt32(digits);
}

// What an open asks the device for.
struct RequestedSettings {
    platform::LineSettings settings;
    // Why no line can have them, for a number the settings cannot even hold: a rate of zero or
    // below, a byte size beyond a byte (264 would otherwise be asked for as its low 8 bits).
    std::optional<platform::Error> impossible;
};

// The request's settings over those the device reports; fails with the conversion's message
// when the baud-rate or byte-size text is not a number.
platform::Result<RequestedSettings> requestedSettings(const PortRequest& request,
                                                      platform::LineSettings settings) {
    const auto baudRate = settingsNumber(request.baudRate);
    if (!baudRate) return notANumber(request.baudRate);
    const auto byteSize = settingsNumber(request.byteSize);
    if (!byteSize) return notANumber(request.byteSize);
    RequestedSettings requested{settings, std::nullopt};
    if (*baudRate <= 0) {
        requested.impossible = platform::badBaudRate(*baudRate);
    } else if (*byteSize < 0 || *byteSize > 0xFF) {
        requested.impossible = platform::badByteSize(*byteSize);
    }
    requested.settings.baudRate = static_cast<std::uint32_t>(std::max(*baudRate, 0));
    requested.settings.byteSize = static_cast<std::uint8_t>(*byteSize);
    if (request.parity) requested.settings.parity = *request.parity;
    if (request.stopBits) requested.settings.stopBits = *request.stopBits;
    return requested;
}

}  // namespace

void SerialLink::open(const PortRequest& request) {
    events_.setStatus(QStringLiteral("Connecting..."));
    const std::uint64_t attempt = beginOpen();
    if (!createEvents(attempt)) return;
    if (!openDevice(request.portName, attempt)) return;
    events_.setStatus(QStringLiteral("System Has Connected to ") + request.portName);
    if (!applySettings(request)) return;
    if (!setReceiveMask(attempt)) return;
    if (state_.PortOpen) {
        state_.Session = ++lastSession_;
        events_.linkOpened(request.portName, applied_);
        receiverStart();
        return;
    }
    releaseAll();
    const platform::Error refusal = refusal_.value_or(
        platform::Error::of(platform::ErrorKind::OsFailure, "the device refused the settings"));
    refusal_.reset();
    const QString reason = reasonOf(refusal);
    events_.linkFailed({QStringLiteral("Set COM Failed!"), reason, refusal.kind, false});
    events_.setStatus(QStringLiteral("Set COM Failed!"), reason);
}

std::uint64_t SerialLink::beginOpen() {
    // Handles still held from an earlier session are never overwritten.
    stopWatcher();
    releaseAll();
    recentlyWritten_.clear();
    return ++opens_;
}

bool SerialLink::noticeAndStillCurrent(const QString& text, const platform::Error& reason,
                                       std::uint64_t attempt) {
    events_.linkFailed({text, reasonOf(reason), reason.kind, false});
    platform_.boxes.notice(text, reasonOf(reason));
    return opens_ == attempt;
}

bool SerialLink::createEvents(std::uint64_t attempt) {
    auto postEvent = platform_.events.create(true);
    if (!postEvent) {
        if (noticeAndStillCurrent(QStringLiteral("CreateEvent Error!"), postEvent.error(), attempt))
            events_.setStatus(QStringLiteral("Open Failed!"));
        return false;
    }
    state_.PostEvent = std::move(postEvent).value();
    auto readEvent = platform_.events.create(false);
    if (!readEvent) {
        if (noticeAndStillCurrent(QStringLiteral("CreateEvent Error!"), readEvent.error(),
                                  attempt)) {
            releasePostEvent();
            events_.setStatus(QStringLiteral("Open Failed"));
        }
        return false;
    }
    state_.ReadOverlapped.legacyEvent = std::move(readEvent).value();
    return true;
}

bool SerialLink::openDevice(const QString& portName, std::uint64_t attempt) {
    auto opened = platform_.ports.open(portName.toStdString());
    if (!opened) {
        releasePostEvent();
        releaseReadEvent();
        if (noticeAndStillCurrent(QStringLiteral("Open Failed!"), opened.error(), attempt))
            events_.setStatus(QStringLiteral("Open Failed"));
        return false;
    }
    state_.PortHandle = std::move(opened).value();
    return true;
}

bool SerialLink::applySettings(const PortRequest& request) {
    auto& device = *state_.PortHandle;
    // Results ignored: a device that cannot do these still gets its line settings tried.
    (void)device.setTimeouts(immediateReads());
    // Several times what a paced hand-off lets build up (HandOffPacer::kQueueAllowance), where
    // a driver honours it: a queue that fills loses bytes on Windows.
    (void)device.setQueueSizes(16384, 1024);
    auto current = device.lineSettings();
    auto settings =
        requestedSettings(request, current ? current.value() : platform::LineSettings{});
    if (!settings) {
        // Nothing may stay held by an open that cannot go on.
        releaseAll();
        state_.PortOpen = false;
        events_.linkEnded();
        events_.setStatus(QStringLiteral("Open Failed"));
        const QString message = QString::fromStdString(settings.error().message);
        events_.linkFailed({message, QString(), settings.error().kind, false});
        platform_.boxes.error(message);
        return false;
    }
    const RequestedSettings& requested = settings.value();
    const platform::Status set = requested.impossible ? platform::Status(*requested.impossible)
                                                      : device.setLineSettings(requested.settings);
    state_.PortOpen = set.ok();
    applied_ = requested.settings;
    refusal_.reset();
    if (!set) refusal_ = set.error();
    return true;
}

bool SerialLink::setReceiveMask(std::uint64_t attempt) {
    auto masked = state_.PortHandle->setEventMask(platform::kEventRxChar);
    if (masked) return true;
    if (noticeAndStillCurrent(QStringLiteral("SetCommMask Error !"), masked.error(), attempt)) {
        releaseAll();
        state_.PortOpen = false;
        events_.setStatus(QStringLiteral("Open Failed"));
    }
    return false;
}

void SerialLink::close() {
    if (!state_.PortOpen) {
        events_.setStatus(QStringLiteral("Port is not Open!"));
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
    state_.PortOpen = false;
    showClosed();
    events_.linkClosed();
}

}  // namespace kxlink
