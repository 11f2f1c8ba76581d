// The serial device on a Windows communications port, in overlapped mode.
//
// How the contract of serial_device.h maps onto the Win32 communications API:
// - waitEvent() is an overlapped WaitCommEvent; the thread waits for it and for a wake event
//   that setEventMask(), purge() and release() set. A waiter that is woken ends its own
//   WaitCommEvent with SetCommMask (Windows completes the wait with an empty event mask; Wine
//   ends it with ERROR_OPERATION_ABORTED) and waits for it to end before it returns, so the
//   OVERLAPPED and the event mask on its stack never outlive the call. CancelIoEx is not relied
//   on for the wait: Wine 8 does not cancel a pending WaitCommEvent. Every SetCommMask is made
//   under the device's mutex, so no mask change slips between the waiter's look at the mask
//   and the start of its wait.
// - EV_RXCHAR is edge-triggered on Windows (a wait sees bytes that arrived since the last
//   wait); the contract wants bytes left queued to wake the next wait, so a wait first counts
//   the queue (ClearCommError) and answers kEventRxChar at once when bytes are there.
// - read() reads only what ClearCommError counted: a read with nothing queued stays pending
//   under Wine whatever the time-outs say. A read that stays pending all the same (a purge took
//   the bytes meanwhile) is cancelled after a short bound and answers what it got.
// - writeByte() starts an overlapped one-byte WriteFile whose OVERLAPPED and byte live in the
//   device; completeWrite() waits for it, and cancels it (CancelIoEx) when the bound runs out.
// - A hang-up: Windows fails the calls on a removed device (ERROR_BAD_COMMAND,
//   ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED on the handle already open...); under Wine a pty
//   whose other side closed ends the pending wait with ERROR_OPERATION_ABORTED and fails
//   ClearCommError with ERROR_NOT_READY and ReadFile with ERROR_BROKEN_PIPE. A wait that ends
//   with an error the device did not cause itself asks ClearCommError whether the device is
//   still there; when not, the device counts as hung up and the wait answers kEventRxChar, so
//   that the reader learns of it from read().
// - release() sets every waiter free (wake event, SetCommMask(0), CancelIoEx on everything the
//   handle has pending, again until no call is inside), finishes a write that nobody completed,
//   and only then closes the handle.
// No lock files: the exclusive open (share mode 0) is the lock on Windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/device_call_gate.h"
#include "platform/serial_device.h"

namespace platform {

// Opens a name as a port (com_port_name.h says which device path): exclusive (share mode 0),
// overlapped, only when it is a communications device (a character device that answers
// GetCommState; a file, a folder or NUL is closed again and refused); then the device is made
// raw (dcb_settings.h), a refusal of which is left to setLineSettings(), which makes it raw
// again with the line settings and fails saying why. A failure's message starts with the name as
// typed and gives the system's reason; a port another program holds says "in use by another
// program". Windows' serial drivers refuse a second open of a port; Wine does not, so this process
// keeps the device paths it holds and refuses a second open of one itself.
class Win32SerialPorts : public SerialPorts {
  public:
    Result<std::shared_ptr<SerialDevice>> open(const std::string& name) override;
    // Every name: the system's backend takes what the others leave.
    bool owns(const std::string& name) const override;
    // The port as Windows lists it (com_port_name.h: comListedName): "COM3" for "COM3".
    std::string systemDevicePath(const std::string& name) const override;
};

class Win32SerialDevice final : public SerialDevice {
  public:
    // Takes over `handle`, a communications device open for overlapped I/O; `name` is what
    // messages call it; `afterClose` runs once the handle is closed. Fails when the events it
    // needs cannot be made (the handle is then closed, and `afterClose` has run).
    static Result<std::shared_ptr<Win32SerialDevice>> create(HANDLE handle, std::string name,
                                                             std::function<void()> afterClose);
    ~Win32SerialDevice() override;

    Win32SerialDevice(const Win32SerialDevice&) = delete;
    Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

    Status setTimeouts(const CommTimeouts& timeouts) override;
    Status setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) override;
    Result<LineSettings> lineSettings() override;
    Status setLineSettings(const LineSettings& settings) override;
    Status setEventMask(std::uint32_t mask) override;
    Result<std::uint32_t> waitEvent() override;
    Result<std::uint32_t> clearErrors() override;
    Result<std::uint32_t> queuedOutput() override;
    Status purge(std::uint32_t flags) override;
    Status raiseDtr() override;
    Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override;
    Result<WriteOutcome> writeByte(std::uint8_t value) override;
    Status completeWrite(std::chrono::milliseconds bound) override;
    void release() override;

  private:
    struct Events;

    Win32SerialDevice(HANDLE handle, std::string name, std::unique_ptr<Events> events,
                      std::function<void()> afterClose);

    // A failure of the call `what` with `code`, then noted(): the one way errors leave.
    Error errorOf(DWORD code, const char* what);
    // Names the device in the message, and remembers a hang-up.
    Error noted(Error error);
    void markHungUp();
    // The count of queued input, or the error ClearCommError gave.
    Result<std::uint32_t> queuedInput();
    // After a wait ended with `code` that this device did not cause: kEventRxChar when the
    // device has gone (it then counts as hung up), nullopt to wait again when it is still there
    // (counted in `unexplained`: the second time is an error).
    std::optional<Result<std::uint32_t>> afterFailedWait(DWORD code, int& unexplained);
    // waitEvent()'s wait for its WaitCommEvent (when `pending`) or a wake-up: the answer, or
    // nullopt to wait again.
    std::optional<Result<std::uint32_t>> awaitEventOrWake(OVERLAPPED& overlapped,
                                                          const DWORD& events, bool pending,
                                                          std::uint64_t generation,
                                                          int& unexplained);
    // Ends the waiter's own pending WaitCommEvent and waits until it has ended.
    void endOwnWait(OVERLAPPED& overlapped);
    // Signals the waiter that the mask changed, a purge ran or the device was released.
    void wakeWaiterLocked();

    const HANDLE handle_;
    const std::string name_;
    const std::unique_ptr<Events> events_;
    std::function<void()> afterClose_;

    DeviceCallGate gate_;

    std::mutex mutex_;
    std::uint32_t eventMask_ = 0;
    std::uint64_t wakeGeneration_ = 0;  // bumped by every mask change, purge and the release
    bool hungUp_ = false;

    std::mutex settingsMutex_;  // one GetCommState-SetCommState at a time
    std::mutex readMutex_;      // one read at a time: they share the read event

    std::mutex writeMutex_;
    OVERLAPPED writeOverlapped_{};
    std::uint8_t writeByte_ = 0;
    bool writePending_ = false;
    std::uint64_t writeSerial_ = 0;  // tells a later pending byte from the one purged
};

}  // namespace platform
