// The link state shared by the open, the close, SendByte and the receiver.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/manual_reset_event.h"
#include "platform/serial_device.h"

namespace kxlink {

struct LinkState {
    // The open device; null once released.
    std::shared_ptr<platform::SerialDevice> PortHandle;
    // Signalled while no notification is outstanding; null once released.
    std::shared_ptr<platform::ManualResetEvent> PostEvent;
    // The event of the receiver's reads. Reads never wait here, but the event is part of
    // what an open creates and a close releases.
    struct {
        std::shared_ptr<platform::ManualResetEvent> hEvent;
    } ReadOverlapped;
    // The device is open and accepted the line settings.
    bool PortOpen = false;
    // The current watcher loops while its flag is set. One flag per watcher, so that a
    // watcher that has not yet noticed it was told to stop never reads the next session's.
    std::shared_ptr<std::atomic<bool>> WatchRunning;
    // How many bytes the latest notification read, for the current watcher's pacing.
    std::shared_ptr<std::atomic<std::size_t>> LastHandOff;
    // Names the current session in notifications; 0 while none is open.
    std::uintptr_t Session = 0;

    bool holdsAnything() const { return PortHandle || PostEvent || ReadOverlapped.hEvent; }
};

}  // namespace kxlink
