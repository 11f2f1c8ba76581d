// The serial link: opens and closes the port, sends single bytes, and receives through a
// watcher thread that notifies the window. All public calls run on the UI thread.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

#include "link/link_platform.h"
#include "link/link_state.h"
#include "link/link_view.h"

namespace kxlink {

// The settings group's texts and selections at the moment of the open.
struct PortRequest {
    QString portName;
    QString baudRate;
    QString byteSize;
    int parityIndex = 1;    // position in the parity list
    int stopBitsIndex = 0;  // position in the stop-bit list, equal to its code
};

// A write the device does not take within this bound ends the link, as a failed write does.
inline constexpr std::chrono::milliseconds kWriteCompletionBound{3000};
// The most one read takes from the device.
inline constexpr std::size_t kReceiveBufferSize = 1025;

class SerialLink {
  public:
    SerialLink(LinkPlatform platform, LinkView& view);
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
    void releasePostEvent();
    void releaseReadEvent();
    void releaseDevice();
    void releaseAll();
    void stopWatcher();
    void readFailurePath();
    void sendFailurePath(std::shared_ptr<platform::ManualResetEvent> writeEvent);

    LinkPlatform platform_;
    LinkView& view_;
    LinkState state_;
    std::uintptr_t lastSession_ = 0;
    // Counts opens, so that an open whose notice box let another open run can tell.
    std::uint64_t opens_ = 0;
};

}  // namespace kxlink
