// The serial link: opens and closes the port, sends single bytes, and receives through a
// watcher thread that notifies the window. All public calls run on the UI thread.
//
// Where each group of methods lives:
//   port_lifecycle.cpp    open (and its steps) and close
//   byte_transmitter.cpp  sendByte and the send failure path
//   receiver.cpp          receiverStart, the watcher thread, onNotification and the read
//                         failure path
//   serial_link.cpp       construction, shutDown and the releases every path shares
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "link/hand_off_pacer.h"
#include "link/link_events.h"
#include "link/link_platform.h"
#include "link/link_state.h"
#include "platform/result.h"

namespace kxlink {

// The settings group's texts and selections at the moment of the open.
struct PortRequest {
    QString portName;
    // Texts, not numbers: they are converted only once the device is open, and a text that
    // is not a number ends the open there.
    QString baudRate;
    QString byteSize;
    // nullopt keeps what the device has.
    std::optional<platform::Parity> parity = platform::Parity::None;
    std::optional<platform::StopBits> stopBits = platform::StopBits::One;
};

// A write the device does not take within this bound ends the link, as a failed write does.
inline constexpr std::chrono::milliseconds kWriteCompletionBound{3000};
// How many of the last bytes written the link remembers, to say which a purge gave up.
inline constexpr std::size_t kRememberedWrites = std::size_t{16} * 1024;
// The most one read takes from the device.
inline constexpr std::size_t kReceiveBufferSize = 1025;
// The most a slow line's hand-off is held back, and the bytes a hold may let queue up: the
// pacing by rate is hand_off_pacer.h's.
inline constexpr std::chrono::milliseconds kHandOffSpacing = HandOffPacer::kSpacing;
inline constexpr std::size_t kUnpacedHandOff = HandOffPacer::kQueueAllowance;

class SerialLink {
  public:
    SerialLink(LinkPlatform platform, LinkEvents& events);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // The open: creates the events, opens and configures the device, starts the receiver.
    void open(const PortRequest& request);
    // The close: stops the watcher, releases what the link holds, marks the port closed.
    void close();
    // Writes one byte and traces it.
    void sendByte(std::uint8_t value);
    // The receiver start: empties the receive log, starts a watcher, raises DTR.
    void receiverStart();
    // A notification posted by a watcher of session `source`.
    void onNotification(std::uintptr_t source);
    // At exit: releases whatever is still held, so that every watcher ends.
    void shutDown();

    const LinkState& state() const { return state_; }

  private:
    // The open's steps. Each answers whether the open goes on; a step that fails has
    // reported and released what it must.
    std::uint64_t beginOpen();
    bool createEvents(std::uint64_t attempt);
    bool openDevice(const QString& portName, std::uint64_t attempt);
    // Keeps what the device took in applied_, or why it refused in refusal_.
    bool applySettings(const PortRequest& request);
    bool setReceiveMask(std::uint64_t attempt);
    // Shows a notice with the reason; answers whether open number `attempt` still owns the
    // link afterwards (a notice leaves the window usable, so the operator may have opened
    // again meanwhile).
    bool noticeAndStillCurrent(const QString& text, const platform::Error& reason,
                               std::uint64_t attempt);

    void releasePostEvent();
    void releaseReadEvent();
    void releaseDevice();
    void releaseAll();
    void stopWatcher();
    // Both failure paths end the link as a close does, so that a dead line is never shown
    // as alive and a re-plugged adapter opens with one click.
    void readFailurePath(const platform::Error& error);
    void sendFailurePath(const std::shared_ptr<platform::ManualResetEvent>& legacyWriteEvent,
                         const platform::Error& error, std::uint8_t unwritten);
    // A write wait given up because the program is ending: the link ends as on a failure, but
    // without a box.
    void givenUpForTermination(const std::shared_ptr<platform::ManualResetEvent>& legacyWriteEvent,
                               std::uint8_t unwritten);
    // Drops what the device still has queued to send, and tells the view which bytes those
    // were, with `unwritten`, the byte whose write did not happen.
    void dropUnsentOutput(std::uint8_t unwritten);
    // Their shared steps: the link ended, its handles released and the window shown closed,
    // and only then `tell` puts up the box.
    void endLinkOnFailure(const std::function<void()>& tell);
    // The port counts as closed from here on; the watcher is already told to stop.
    void endSession();
    // The window as after a close: the open button enabled, "Port is Closed!".
    void showClosed();

    LinkPlatform platform_;
    LinkEvents& events_;
    LinkState state_;
    // The last bytes written in this session, oldest first: of them, the driver's queue holds
    // the newest. As many as a driver's output queue is likely to hold.
    std::deque<std::uint8_t> recentlyWritten_;
    std::uintptr_t lastSession_ = 0;
    // Counts opens, so that an open whose notice box let another open run can tell.
    std::uint64_t opens_ = 0;
    // The settings of the latest open, as applied, and why the device refused them.
    platform::LineSettings applied_;
    std::optional<platform::Error> refusal_;
};

}  // namespace kxlink
