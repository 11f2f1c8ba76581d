// The serial device as the link sees it.
//
// The link's logic was drawn against an overlapped serial API: a device that takes a
// blocking wait for receive events on one thread while another thread reads, writes,
// purges and changes settings on the same device. This interface keeps that contract so
// the link code reads like its description; SerialPorts::open is the only way in.
//
// Thread-safety: every call may run concurrently with every other call on the same device,
// with one rule: at most one thread waits in waitEvent() at a time. release() may be called
// from any thread while another thread is inside a call; it wakes that call and waits for it
// to leave before the OS handle is closed, so no call ever touches a closed or reused handle.
// After release() every call fails with ErrorKind::Released.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/line_settings.h"
#include "platform/result.h"

namespace platform {

// Read/write time-outs in milliseconds; kMaxTimeout in readInterval with both read totals 0
// means "a read returns at once with whatever is queued".
struct CommTimeouts {
    static constexpr std::uint32_t kMaxTimeout = 0xFFFFFFFFu;
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// The one form of time-outs every device takes ("reads return at once, writes have no
// time-out"); a device that takes no other answers a request for another with this refusal.
inline Status onlyTheTimeoutsEveryDeviceTakes(const CommTimeouts& timeouts) {
    const bool readsReturnAtOnce = timeouts.readInterval == CommTimeouts::kMaxTimeout &&
                                   timeouts.readTotalMultiplier == 0 &&
                                   timeouts.readTotalConstant == 0;
    const bool writesUnbounded =
        timeouts.writeTotalMultiplier == 0 && timeouts.writeTotalConstant == 0;
    if (readsReturnAtOnce && writesUnbounded) return Status::success();
    return Error::of(ErrorKind::NotSupported,
                     "only reads that return at once and writes without a time-out are "
                     "supported");
}

// Event mask bits.
inline constexpr std::uint32_t kEventRxChar = 0x0001;

// Purge flags; may be or-ed.
inline constexpr std::uint32_t kPurgeTxAbort = 0x0001;
inline constexpr std::uint32_t kPurgeRxAbort = 0x0002;
inline constexpr std::uint32_t kPurgeTxClear = 0x0004;
inline constexpr std::uint32_t kPurgeRxClear = 0x0008;

enum class WriteOutcome {
    Done,     // the byte is in the driver's output queue
    Pending,  // the output queue is full; completeWrite() finishes the write
};

class SerialDevice {
  public:
    virtual ~SerialDevice() = default;

    // Time-outs. The only form a device must support is "reads return at once, writes have
    // no time-out"; others may fail with NotSupported.
    virtual Status setTimeouts(const CommTimeouts& timeouts) = 0;

    // Input and output queue sizes. Advisory: a device that cannot size its queues succeeds.
    virtual Status setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) = 0;

    // The device's current line settings.
    virtual Result<LineSettings> lineSettings() = 0;

    // Applies all four settings, keeping every other setting of the device as it is. Fails
    // with what validateLineSettings() answers before touching the device, and (saying why)
    // when the device refuses any of them or keeps something other than what was asked,
    // e.g. a baud rate it cannot do; the device may then be left with its old settings or
    // partly changed ones.
    virtual Status setLineSettings(const LineSettings& settings) = 0;

    // Sets the events waitEvent() waits for. Completes a pending waitEvent() at once with an
    // empty mask.
    virtual Status setEventMask(std::uint32_t mask) = 0;

    // Blocks until an event of the mask occurs and answers the events that did (kEventRxChar
    // when input is queued or the device hung up), or answers 0 when the mask changed or a
    // purge ran meanwhile. Fails with Released when the device is released before or during
    // the wait. A device that hung up does not make this call spin: it answers kEventRxChar
    // at once, and the reader learns of the hang-up from read().
    virtual Result<std::uint32_t> waitEvent() = 0;

    // Clears the device's error state and answers the count of bytes in the input queue. The
    // count is a lower bound; bytes left queued wake waitEvent() again. A device that hung
    // up answers at least 1, so that the caller goes on to read() and learns of it there.
    virtual Result<std::uint32_t> clearErrors() = 0;

    // The count of bytes written (writeByte() answered Done) that the driver still holds to
    // send, for saying what a purge of the output discards. A lower bound where the driver
    // counts only part of its queue; a device that cannot tell fails with NotSupported.
    virtual Result<std::uint32_t> queuedOutput() {
        return Error::of(ErrorKind::NotSupported, "this device does not count its output");
    }

    // Discards the queues named by the kPurge* flags and wakes a pending waitEvent().
    virtual Status purge(std::uint32_t flags) = 0;

    // Raises DTR. Devices without modem lines (pseudo-terminals) fail with NotSupported.
    virtual Status raiseDtr() = 0;

    // Reads at once up to `size` bytes of what is queued (possibly none). Fails with HungUp
    // when the device went away and nothing is left to read.
    virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;

    // Starts writing one byte. Done: the byte is queued for the line. Pending: it is not yet
    // written; completeWrite() finishes it. A failure carries the OS reason.
    virtual Result<WriteOutcome> writeByte(std::uint8_t value) = 0;

    // Finishes the write that writeByte() left Pending, waiting at most `bound`. TimedOut
    // when the device took no byte within the bound (the byte is then dropped, not written
    // later). Interrupted, at once, when the program is asked to end during the wait or was
    // before it (termination_signals.h): the byte is dropped, and the close that the request
    // asks for is not held up by a line that takes nothing. Succeeds at once when no write is
    // pending.
    virtual Status completeWrite(std::chrono::milliseconds bound) = 0;

    // Wakes every waiter, waits for every call in progress to leave, then closes the OS
    // handle. Calling it again does nothing.
    virtual void release() = 0;
};

class SerialPorts {
  public:
    virtual ~SerialPorts() = default;

    // Opens the device that `name` names, for exclusive use by this process: fails when
    // another open (here or in another process) holds it, when the name names no terminal
    // device, or when the device is missing; fails with BadArgument, before anything is
    // looked up, for a name that checkPortName() refuses (empty, or holding NUL). A failure's
    // message says why, naming the device tried. The device is in raw mode until released.
    virtual Result<std::shared_ptr<SerialDevice>> open(const std::string& name) = 0;

    // Whether `name` is this backend's to open. A routing SerialPorts hands each name to the
    // first backend that owns it; the system's backend owns every name the others leave.
    virtual bool owns(const std::string& name) const = 0;

    // What `name` opens, in the words of the system that opens it: the device node, the
    // communications port or the network address. What the transcript shows beside the name,
    // what the capture's file name and the reopen follow (as the port list names the same
    // port). "" for an empty name.
    virtual std::string systemDevicePath(const std::string& name) const = 0;

    // Whether the device `name` opens has line settings of its own to set (a raw TCP port has
    // none: the server's device keeps its own, and the transcript says so).
    virtual bool carriesLineSettings(const std::string& name) const {
        (void)name;
        return true;
    }

    // Whether the device `name` opens is looked for by asking it, not through a port list or
    // a device node (a network port's server): the reopen then asks answers().
    virtual bool answersWhenAsked(const std::string& name) const {
        (void)name;
        return false;
    }
    // Whether that device answers now (a server accepts a connection; nothing is sent),
    // waiting at most `bound`. Any thread; false for a device not looked for this way.
    virtual bool answers(const std::string& name, std::chrono::milliseconds bound) const {
        (void)name;
        (void)bound;
        return false;
    }
};

}  // namespace platform
