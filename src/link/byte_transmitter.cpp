// SendByte: one byte to the device, reported on the status line and in the send log.
#include <QStringLiteral>
#include <algorithm>

#include "link/failure_reason.h"
#include "link/serial_link.h"

namespace kxlink {

void SerialLink::sendByte(std::uint8_t value) {
    // A failure path may have released the device while the port still counts as open:
    // later bytes of the frame, clicks and ticks then write nothing.
    if (!state_.PortOpen || !state_.PortHandle) {
        events_.setStatus(QStringLiteral("Port is not Open"));
        return;
    }
    events_.setStatus(QStringLiteral("Sending Data..."));
    // A legacy event (link_state.h): a write goes ahead without it.
    auto created = platform_.events.create(false);
    auto legacyWriteEvent = created ? std::move(created).value() : nullptr;
    auto device = state_.PortHandle;

    auto started = device->writeByte(value);
    if (!started) {
        sendFailurePath(legacyWriteEvent, started.error(), value);
        return;
    }
    if (started.value() == platform::WriteOutcome::Pending) {
        // The window waits up to the bound below: the operator is told why at once.
        events_.setStatusAtOnce(QStringLiteral("COM Port is busying, Waiting..."));
        // Bounded: a line held back by flow control must not freeze the window for good.
        if (auto completed = device->completeWrite(kWriteCompletionBound); !completed) {
            if (completed.error().kind == platform::ErrorKind::Interrupted) {
                givenUpForTermination(legacyWriteEvent, value);
            } else {
                sendFailurePath(legacyWriteEvent, completed.error(), value);
            }
            return;
        }
    }
    if (legacyWriteEvent) legacyWriteEvent->release();
    recentlyWritten_.push_back(value);
    if (recentlyWritten_.size() > kRememberedWrites) recentlyWritten_.pop_front();
    events_.setStatus(QStringLiteral("System has Sended 1 Bytes"));
    events_.appendSent(value);
    platform_.pauser.pause(std::chrono::milliseconds(1));
}

void SerialLink::sendFailurePath(
    const std::shared_ptr<platform::ManualResetEvent>& legacyWriteEvent,
    const platform::Error& error, std::uint8_t unwritten) {
    dropUnsentOutput(unwritten);
    if (state_.PortHandle) (void)state_.PortHandle->clearErrors();
    events_.linkFailed({QStringLiteral("Send Failed!"), reasonOf(error), error.kind, true});
    endLinkOnFailure([&] {
        platform_.boxes.simple(QStringLiteral("Send Failed!"), reasonOf(error));
        if (legacyWriteEvent) legacyWriteEvent->release();
    });
}

// The program is ending and its close will release the port: the link ends here without a box
// that would stand in the close's way, and the rest of the frame writes nothing.
void SerialLink::givenUpForTermination(
    const std::shared_ptr<platform::ManualResetEvent>& legacyWriteEvent, std::uint8_t unwritten) {
    dropUnsentOutput(unwritten);
    if (legacyWriteEvent) legacyWriteEvent->release();
    endLinkOnFailure([] {});
}

// A line that takes nothing would hold the release up: a serial port's close waits for its
// queued output to go out (up to 30 s by default).
// The purge gives up what the driver still held: the operator is told which bytes those were,
// since the send log shows them as sent.
void SerialLink::dropUnsentOutput(std::uint8_t unwritten) {
    GivenUpOutput output;
    output.unwritten = unwritten;
    output.queuedKnown = false;
    if (state_.PortHandle) {
        if (auto queued = state_.PortHandle->queuedOutput()) {
            output.queuedKnown = true;
            const std::size_t held = queued.value();
            const std::size_t known = std::min(held, recentlyWritten_.size());
            output.queued.assign(recentlyWritten_.end() - static_cast<std::ptrdiff_t>(known),
                                 recentlyWritten_.end());
            output.queuedEarlier = held - known;
        }
        (void)state_.PortHandle->purge(platform::kPurgeTxAbort | platform::kPurgeTxClear);
    }
    recentlyWritten_.clear();
    events_.outputGivenUp(output);
}

}  // namespace kxlink
