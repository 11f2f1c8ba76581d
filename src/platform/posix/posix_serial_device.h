// The serial device on a POSIX terminal device (a serial port, a USB adapter, a pty).
//
// The fd stays non-blocking; the blocking waits (waitEvent, completeWrite) are poll()s that
// a Wakeup can cut short, which is how setEventMask, purge and release reach a waiter. The
// fd is closed only by release(), and only once no call is left inside, so no thread ever
// polls or reads a closed (or reused) descriptor. release() (or the destructor, whichever
// comes first) also gives back everything the open took, once (held_line.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_call_gate.h"
#include "platform/posix/held_line.h"
#include "platform/posix/linux_wakeup.h"
#include "platform/posix/own_terminal.h"
#include "platform/posix/posix_device_path.h"
#include "platform/serial_device.h"

namespace platform {

// What the ports must know of the system around them; the defaults are the real system's,
// tests put a folder and a pty of their own in.
struct PosixPortsEnvironment {
    // Where serial programs keep their UUCP lock files (uucp_lock.h).
    std::string lockDirectory = "/run/lock";
    // The device numbers of the terminals this program runs in, asked at every open.
    std::function<std::vector<dev_t>()> ownTerminals = ownTerminalDevices;
    // Told what an open did beyond the ordinary, in a line of its own: a leftover of a program
    // that ended, cleared to take the port. Standard error, "kx620m: <line>", by default.
    std::function<void(const std::string&)> report = reportOnStandardError;

    static void reportOnStandardError(const std::string& line);
};

// Opens a name as a port only when it resolves to a terminal device of its own: the name is
// looked up without opening anything, and only a character device that may be a terminal line
// (terminal_node.h: no alias such as /dev/tty or the pty multiplexer, filed as a tty where
// sysfs knows it), none of the program's own terminals and no port that a live UUCP lock file
// names under any of its names (uucp_lock.h: the resolved device's, another path below /dev
// that is the device, such as the link typed, the LK.<major>.<minor> form) is opened, by the very
// node looked up, and checked again once open. So a regular file, a FIFO, a socket, /dev/null or
// /dev/ptmx is never opened; symbolic links to terminals (/dev/serial/by-id/...) work. The open
// then refuses a port that another program holds: in exclusive mode (TIOCGEXCL: root passes
// TIOCEXCL, so it is asked), by flock, or by a UUCP lock file; it takes the port by all three,
// saves the line's settings and makes the line raw.
//
// A program that was killed leaves its lock file naming a process that is gone, which is
// removed, and, on a pseudo-terminal whose other side lives on, the line's exclusive mode. An
// exclusive line that no process has open (device_holders.h) is such a leftover: the open
// clears it and takes the port, and says so through the environment's report. Only root can:
// the kernel refuses everybody else's open of an exclusive line before there is a descriptor to
// clear it with.
//
// A failure's message starts with the path tried and gives the system's reason: for a denied
// permission, who may open the device and how to get access (permission_hint.h); for a port in
// use, the holder, where a lock file or /proc names it ("in use by process 610 (picocom)").
//
// open() is safe to call from any thread; the environment is only read.
class PosixSerialPorts : public SerialPorts {
  public:
    PosixSerialPorts() = default;
    explicit PosixSerialPorts(PosixPortsEnvironment environment)
        : environment_(std::move(environment)) {}

    Result<std::shared_ptr<SerialDevice>> open(const std::string& name) override;
    // Every name: the system's backend takes what the others leave.
    bool owns(const std::string& name) const override;
    // posixDevicePath(name).
    std::string systemDevicePath(const std::string& name) const override;

  private:
    // A name looked up: the path it stands for, that path with links resolved, its node, and
    // the names its lock files may have.
    struct Port {
        std::string path;
        std::string resolved;
        struct stat node {};
        DeviceLockNames lockNames;
    };

    // Why the looked-up node must not be opened at all, if it must not.
    std::optional<Error> refuseBeforeOpening(const Port& port) const;
    // Opens the node that the O_PATH descriptor `node` holds and checks it is that terminal.
    Result<HeldLine> openPort(int node, const Port& port) const;
    // Refuses a port another holder has; else locks it, makes it exclusive and raw, and
    // records in `line` what to undo.
    Status take(HeldLine& line, const Port& port) const;
    // A line in exclusive mode: refused while another holder has it, else (a leftover of a
    // program that ended) cleared.
    Status takeOverExclusive(int fd, const Port& port) const;
    // The port counts as taken: the reason names the holder where a lock file or /proc shows
    // one; `ownFd` is this open's descriptor (-1: none), which holds nothing.
    Error inUse(const Port& port, int ownFd) const;

    PosixPortsEnvironment environment_;
};

class PosixSerialDevice final : public SerialDevice {
  public:
    // Takes over the line, already open, locked, exclusive and in raw mode; release() lets it
    // go.
    PosixSerialDevice(HeldLine line, std::string path, Wakeup eventWakeup, Wakeup releaseWakeup);
    ~PosixSerialDevice() override;

    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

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
    // A failure of the OS call `what`, then noted(): the one way errors leave this device.
    Error errorOf(int code, const char* what);
    // Names the device in the message, and remembers a hang-up.
    Error noted(Error error);
    void markHungUp();
    // Why waitEvent()'s wake-up fired: the device was released, the mask changed or a purge
    // ran since `generation`, or a signal from before the wait began (wait again).
    enum class Woken { Released, Changed, Stale };
    Woken takeWakeup(std::uint64_t generation);
    // waitEvent()'s answer once the device polled ready with `revents`.
    Result<std::uint32_t> inputEvent(short revents);
    // completeWrite()'s steps for the pending byte number `serial`: one more try (nullopt
    // while the line still takes nothing), and forgetting it once the wait is over.
    std::optional<Status> retryPendingWrite(std::uint64_t serial);
    void dropPendingWrite(std::uint64_t serial);
    // Completes a pending waitEvent() with 0.
    void wakeWaiter();

    const std::string path_;
    // Its descriptor is read only by calls; release() lets it go once no call is inside.
    HeldLine line_;

    // waitEvent() polls eventWakeup_ (mask changes, purges, release) and drains it;
    // completeWrite() polls releaseWakeup_, which only release() signals and nobody drains,
    // and the process's termination wake-up (termination_wakeup.h).
    std::optional<Wakeup> eventWakeup_;
    std::optional<Wakeup> releaseWakeup_;

    DeviceCallGate gate_;

    std::mutex mutex_;
    std::uint32_t eventMask_ = 0;
    std::uint64_t wakeGeneration_ = 0;  // bumped by every mask change and purge
    bool hungUp_ = false;

    std::mutex settingsMutex_;  // one read-modify-write of the termios at a time

    std::mutex writeMutex_;
    std::optional<std::uint8_t> pendingByte_;
    std::uint64_t pendingSerial_ = 0;  // tells a later pending byte from the one purged
};

}  // namespace platform
