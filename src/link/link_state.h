// The link state shared by the open, the close, SendByte and the receiver.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/manual_reset_event.h"
#include "platform/serial_device.h"

namespace kxlink {

// Legacy events. The link was drawn against an overlapped serial API in which every read,
// write and wait carried an event of its own; the device interface now does its own waiting,
// so nothing waits on three of them: the read record's event (ReadOverlapped.legacyEvent),
// the write's event and the watcher's own event. They are still created and released where
// they always were, because creating an event can fail and each of those failures has its
// own visible outcome that operators know ("CreateEvent Error!" ends the open, "overlapped.
// hEvent Create Error !" ends the watcher, a write goes ahead without its event); dropping
// them would silently drop those outcomes. Their names start with "legacy" so that nobody
// looks for a waiter.

struct LinkState {
    // The open device; null once released.
    std::shared_ptr<platform::SerialDevice> PortHandle;
    // Signalled while no notification is outstanding; null once released.
    std::shared_ptr<platform::ManualResetEvent> PostEvent;
    // The receiver's read record and its event (see "Legacy events" below).
    struct {
        std::shared_ptr<platform::ManualResetEvent> legacyEvent;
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

    bool holdsAnything() const { return PortHandle || PostEvent || ReadOverlapped.legacyEvent; }
};

}  // namespace kxlink
