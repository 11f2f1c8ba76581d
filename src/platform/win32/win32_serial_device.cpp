#include "platform/win32/win32_serial_device.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "platform/win32/dcb_settings.h"
#include "platform/win32/overlapped_start.h"
#include "platform/win32/win32_error.h"

namespace platform {

namespace {

Error releasedError() {
    return Error::released("the serial device");
}

// Calls on a handle that is open already: a device removed under it fails them with
// ERROR_ACCESS_DENIED too (at an open that code means "in use", which is why the one switch in
// win32_error.cpp does not say so).
ErrorKind ioKind(DWORD code) {
    return code == ERROR_ACCESS_DENIED ? ErrorKind::HungUp : kindOfWin32Error(code);
}

// The longest a read of bytes already counted may stay pending: only a purge that took them
// meanwhile keeps it so (Windows would answer 0 at once; Wine waits for more).
constexpr DWORD kCountedReadBound = 500;

// How often release() repeats its cancel while a call is still inside: an I/O that a call
// started just after the cancel ends at the next one.
constexpr auto kReleaseRetry = std::chrono::milliseconds(50);

// Turns a bound into a Win32 time-out. A negative bound such as -5 ms becomes 0, a mere poll, and
// a huge one stops at INFINITE - 1, because INFINITE itself would mean waiting without end.
DWORD boundMillis(std::chrono::milliseconds bound) {
    constexpr auto kLongest = std::chrono::milliseconds(INFINITE - 1);
    return static_cast<DWORD>(
        std::clamp(bound, std::chrono::milliseconds::zero(), kLongest).count());
}

}  // namespace

// Owns the four event handles for the life of the device. The I/O events are manual reset because
// a wait on one may be followed by GetOverlappedResult waiting on the same event; an auto-reset
// event would already be used up by the first and block the second.
struct Win32SerialDevice::Events {
    HANDLE wait = nullptr;   // the WaitCommEvent's (manual reset)
    HANDLE wake = nullptr;   // the waiter's wake-up (auto reset): mask, purge, release
    HANDLE read = nullptr;   // the ReadFile's (manual reset)
    HANDLE write = nullptr;  // the pending WriteFile's (manual reset)

    Events() = default;
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    // Some handles may be null here: create() drops a partly made set when one CreateEventW fails.
    ~Events() {
        for (HANDLE event : {wait, wake, read, write})
            if (event != nullptr) CloseHandle(event);
    }
    bool ok() const { return wait && wake && read && write; }
};

Result<std::shared_ptr<Win32SerialDevice>> Win32SerialDevice::create(
    HANDLE handle, std::string name, std::function<void()> afterClose) {
    auto events = std::make_unique<Events>();
    events->wait = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    events->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    events->read = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    events->write = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!events->ok()) {
        // Read before CloseHandle and afterClose run, since either may overwrite the thread's last
        // error.
        const DWORD code = GetLastError();
        CloseHandle(handle);
        if (afterClose) afterClose();
        return win32Error(code, name + ": making the device's events");
    }
    // Plain new rather than make_shared, which could not reach the private constructor.
    return std::shared_ptr<Win32SerialDevice>(
        new Win32SerialDevice(handle, std::move(name), std::move(events), std::move(afterClose)));
}

Win32SerialDevice::Win32SerialDevice(HANDLE handle, std::string name,
                                     std::unique_ptr<Events> events,
                                     std::function<void()> afterClose)
    : handle_(handle),
      name_(std::move(name)),
      events_(std::move(events)),
      afterClose_(std::move(afterClose)) {
    // Tied once for good; writeByte() carries this event over whenever it clears the OVERLAPPED.
    writeOverlapped_.hEvent = events_->write;
}

// Does nothing more when release() was called before, so the handle is closed once.
Win32SerialDevice::~Win32SerialDevice() {
    release();
}

// The kind from win32Error() is replaced by ioKind()'s, so that ERROR_ACCESS_DENIED on this open
// handle counts as a hang-up. Call it without mutex_ held: noted() may lock it, and the mutex is
// not recursive.
Error Win32SerialDevice::errorOf(DWORD code, const char* what) {
    Error error = win32Error(code, what);
    error.kind = ioKind(code);
    return noted(std::move(error));
}

Error Win32SerialDevice::noted(Error error) {
    if (error.kind == ErrorKind::HungUp) markHungUp();
    error.message = name_ + ": " + error.message;
    return error;
}

void Win32SerialDevice::markHungUp() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
}

// The caller holds mutex_. Several wake-ups before the waiter runs collapse into one signal of the
// auto-reset event, and a signal nobody waits for stays set; the generation is therefore what
// tells whether anything really changed.
void Win32SerialDevice::wakeWaiterLocked() {
    ++wakeGeneration_;
    SetEvent(events_->wake);
}

Status Win32SerialDevice::setTimeouts(const CommTimeouts& timeouts) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    COMMTIMEOUTS t{timeouts.readInterval, timeouts.readTotalMultiplier, timeouts.readTotalConstant,
                   timeouts.writeTotalMultiplier, timeouts.writeTotalConstant};
    if (!SetCommTimeouts(handle_, &t)) return errorOf(GetLastError(), "setting the time-outs");
    return Status::success();
}

Status Win32SerialDevice::setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    if (SetupComm(handle_, inputBytes, outputBytes)) return Status::success();
    // Advisory: a driver that sizes its own queues may refuse; only a gone device is news.
    const DWORD code = GetLastError();
    if (ioKind(code) == ErrorKind::HungUp) return errorOf(code, "sizing the queues");
    return Status::success();
}

Result<LineSettings> Win32SerialDevice::lineSettings() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    std::lock_guard lock(settingsMutex_);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return errorOf(GetLastError(), "reading the line settings");
    if (auto settings = lineSettingsOf(dcb)) return *settings;
    return noted(Error::of(ErrorKind::OsFailure,
                           "the device reports a parity or stop-bit value "
                           "Windows does not define"));
}

Status Win32SerialDevice::setLineSettings(const LineSettings& settings) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    if (auto valid = validateLineSettings(settings); !valid) return valid;

    std::lock_guard lock(settingsMutex_);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return errorOf(GetLastError(), "reading the line settings");
    applyLineSettings(dcb, settings);
    makeRaw(dcb);
    if (!SetCommState(handle_, &dcb)) {
        const DWORD code = GetLastError();
        Error error = win32Error(code, "the device refused " + describe(settings));
        error.kind = code == ERROR_INVALID_PARAMETER ? ErrorKind::NotSupported : ioKind(code);
        return noted(std::move(error));
    }
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!GetCommState(handle_, &applied))
        return errorOf(GetLastError(), "reading the line settings back");
    const auto kept = lineSettingsOf(applied);
    if (!kept || *kept != settings) {
        return noted(
            Error::of(ErrorKind::NotSupported, "the device kept " +
                                                   (kept ? describe(*kept)
                                                         : std::string("settings Windows does "
                                                                       "not define")) +
                                                   " instead of " + describe(settings)));
    }
    return Status::success();
}

Status Win32SerialDevice::setEventMask(std::uint32_t mask) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    DWORD code = ERROR_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        eventMask_ = mask;
        // Also ends a pending WaitCommEvent; the waiter learns why from the generation.
        if (!SetCommMask(handle_, (mask & kEventRxChar) != 0 ? EV_RXCHAR : 0))
            code = GetLastError();
        wakeWaiterLocked();
    }
    if (code != ERROR_SUCCESS) return errorOf(code, "setting the event mask");
    return Status::success();
}

// Needs a Call in progress, which keeps the handle open, and mutex_ not held, as the error path
// may lock it. ClearCommError also clears the line errors it reports, and they are dropped here.
Result<std::uint32_t> Win32SerialDevice::queuedInput() {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(handle_, &errors, &stat))
        return errorOf(GetLastError(), "counting queued input");
    return static_cast<std::uint32_t>(stat.cbInQue);
}

std::optional<Result<std::uint32_t>> Win32SerialDevice::afterFailedWait(DWORD code,
                                                                        int& unexplained) {
    // An abort or a sign of hang-up calls for a look at the device; another code is final and is
    // reported as it stands.
    if (code != ERROR_OPERATION_ABORTED && ioKind(code) != ErrorKind::HungUp)
        return errorOf(code, "waiting for input");
    auto queued = queuedInput();
    // Still there: once may be a driver's hiccup; again is a driver that aborts every wait
    // (Wine does, on a pty, without the modem-line aid), and a wait that spun on it would take
    // a whole core.
    if (queued) {
        // The counter lives as long as one waitEvent() call: the first unexplained end makes it 1
        // and the wait starts again, the second makes it 2 and the error goes out.
        if (++unexplained < 2) return std::nullopt;
        return errorOf(code, "waiting for input");
    }
    if (queued.error().kind != ErrorKind::HungUp) return queued.error();
    return kEventRxChar;  // hung up (queuedInput noted it): read() tells the reader
}

void Win32SerialDevice::endOwnWait(OVERLAPPED& overlapped) {
    {
        std::lock_guard lock(mutex_);
        SetCommMask(handle_, !gate_.released() && (eventMask_ & kEventRxChar) ? EV_RXCHAR : 0);
    }
    CancelIoEx(handle_, &overlapped);  // Windows also ends it so; Wine does not
    DWORD ignored = 0;
    GetOverlappedResult(handle_, &overlapped, &ignored, TRUE);
}

Result<std::uint32_t> Win32SerialDevice::waitEvent() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    int unexplained = 0;  // waits that ended with an error, the device still there
    for (;;) {
        std::uint64_t generation = 0;
        bool rx = false;
        {
            std::lock_guard lock(mutex_);
            if (gate_.released()) return releasedError();
            if (hungUp_) return kEventRxChar;
            generation = wakeGeneration_;
            rx = (eventMask_ & kEventRxChar) != 0;
        }
        if (rx) {
            // Bytes left queued wake the wait again, which WaitCommEvent alone would not do.
            auto queued = queuedInput();
            if (!queued) {
                if (queued.error().kind == ErrorKind::HungUp) return kEventRxChar;
                return queued.error();
            }
            if (queued.value() > 0) return kEventRxChar;
        }
        DWORD events = 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = events_->wait;
        DWORD started = ERROR_IO_PENDING;
        {
            std::lock_guard lock(mutex_);
            if (gate_.released()) return releasedError();
            if (wakeGeneration_ != generation) return 0u;
            if (rx) {
                ResetEvent(events_->wait);
                if (WaitCommEvent(handle_, &events, &overlapped)) {
                    if ((events & EV_RXCHAR) != 0) return kEventRxChar;
                    continue;
                }
                started = GetLastError();
            }
        }
        if (rx && started != ERROR_IO_PENDING) {
            if (auto outcome = afterFailedWait(started, unexplained)) return *outcome;
            continue;
        }
        if (auto outcome = awaitEventOrWake(overlapped, events, rx, generation, unexplained))
            return *outcome;
    }
}

std::optional<Result<std::uint32_t>> Win32SerialDevice::awaitEventOrWake(OVERLAPPED& overlapped,
                                                                         const DWORD& events,
                                                                         bool pending,
                                                                         std::uint64_t generation,
                                                                         int& unexplained) {
    for (;;) {
        const HANDLE handles[2] = {events_->wake, events_->wait};
        const DWORD woke = WaitForMultipleObjects(pending ? 2 : 1, handles, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 + 1) {
            DWORD ignored = 0;
            const bool ok = GetOverlappedResult(handle_, &overlapped, &ignored, FALSE);
            const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
            {
                std::lock_guard lock(mutex_);
                if (gate_.released()) return releasedError();
                if (wakeGeneration_ != generation) return 0u;
            }
            if (ok && (events & EV_RXCHAR) != 0) return kEventRxChar;
            if (!ok) return afterFailedWait(code, unexplained);
            return std::nullopt;  // ended with no event of ours: wait again
        }
        if (woke != WAIT_OBJECT_0) {
            const DWORD code = GetLastError();
            if (pending) endOwnWait(overlapped);
            return errorOf(code, "waiting for input");
        }
        bool released = false;
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            released = gate_.released();
            changed = wakeGeneration_ != generation;
        }
        // A wake-up from before this wait began: nothing to report, keep waiting.
        if (!released && !changed) continue;
        if (pending) endOwnWait(overlapped);
        if (released) return releasedError();
        return 0u;
    }
}

Result<std::uint32_t> Win32SerialDevice::clearErrors() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    auto queued = queuedInput();
    if (!queued && queued.error().kind != ErrorKind::HungUp) return queued.error();
    std::uint32_t count = queued ? queued.value() : 0;
    std::lock_guard lock(mutex_);
    if (hungUp_ && count == 0) count = 1;
    return count;
}

Result<std::uint32_t> Win32SerialDevice::queuedOutput() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(handle_, &errors, &stat))
        return errorOf(GetLastError(), "counting queued output");
    return static_cast<std::uint32_t>(stat.cbOutQue);
}

Status Win32SerialDevice::purge(std::uint32_t flags) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    const DWORD windowsFlags =
        flags & (kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
    static_assert(kPurgeTxAbort == PURGE_TXABORT && kPurgeRxAbort == PURGE_RXABORT &&
                  kPurgeTxClear == PURGE_TXCLEAR && kPurgeRxClear == PURGE_RXCLEAR);
    const bool purged = windowsFlags == 0 || PurgeComm(handle_, windowsFlags);
    const DWORD code = purged ? ERROR_SUCCESS : GetLastError();
    if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0) {
        // The byte of a pending write is discarded, not written later; completeWrite() then
        // finds it gone.
        std::lock_guard lock(writeMutex_);
        if (writePending_) {
            CancelIoEx(handle_, &writeOverlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(handle_, &writeOverlapped_, &ignored, TRUE);
            writePending_ = false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        wakeWaiterLocked();
    }
    if (!purged) return errorOf(code, "discarding the queues");
    return Status::success();
}

Status Win32SerialDevice::raiseDtr() {
    auto call = gate_.enter();
    if (!call) return releasedError();
    if (EscapeCommFunction(handle_, SETDTR)) return Status::success();
    const DWORD code = GetLastError();
    if (ioKind(code) == ErrorKind::NotSupported)
        return Error{ErrorKind::NotSupported, static_cast<int>(code),
                     name_ + ": the device has no DTR line"};
    return errorOf(code, "raising DTR");
}

Result<std::size_t> Win32SerialDevice::read(std::uint8_t* buffer, std::size_t size) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    if (size == 0) return std::size_t{0};
    std::lock_guard readLock(readMutex_);
    auto queued = queuedInput();
    if (!queued) {
        if (queued.error().kind == ErrorKind::HungUp)
            return Error{ErrorKind::HungUp, queued.error().osCode, name_ + ": the device hung up"};
        return queued.error();
    }
    if (queued.value() == 0) return std::size_t{0};
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>({size, queued.value(), std::numeric_limits<DWORD>::max()}));
    OVERLAPPED overlapped{};
    overlapped.hEvent = events_->read;
    ResetEvent(events_->read);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, wanted, nullptr, &overlapped)) {
        const DWORD code = GetLastError();
        if (readStartedAs(code) == OverlappedStart::Failed) {
            if (ioKind(code) == ErrorKind::HungUp) {
                markHungUp();
                return Error{ErrorKind::HungUp, static_cast<int>(code),
                             name_ + ": the device hung up"};
            }
            return errorOf(code, "reading");
        }
        if (WaitForSingleObject(events_->read, kCountedReadBound) != WAIT_OBJECT_0)
            CancelIoEx(handle_, &overlapped);
    }
    if (!GetOverlappedResult(handle_, &overlapped, &got, TRUE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_OPERATION_ABORTED) {
            std::lock_guard lock(mutex_);
            if (gate_.released()) return releasedError();
            return std::size_t{got};  // cancelled above: what it got before
        }
        if (ioKind(code) == ErrorKind::HungUp) {
            markHungUp();
            return Error{ErrorKind::HungUp, static_cast<int>(code), name_ + ": the device hung up"};
        }
        return errorOf(code, "reading");
    }
    return std::size_t{got};
}

Result<WriteOutcome> Win32SerialDevice::writeByte(std::uint8_t value) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    std::lock_guard lock(writeMutex_);
    if (writePending_) {
        return Error::of(ErrorKind::BadArgument, "a write is still pending: complete it first");
    }
    writeByte_ = value;
    const HANDLE event = writeOverlapped_.hEvent;
    writeOverlapped_ = OVERLAPPED{};
    writeOverlapped_.hEvent = event;
    ResetEvent(event);
    if (WriteFile(handle_, &writeByte_, 1, nullptr, &writeOverlapped_)) {
        DWORD written = 0;
        GetOverlappedResult(handle_, &writeOverlapped_, &written, FALSE);
        if (written == 1) return WriteOutcome::Done;
        // Taken by no one within the write time-out the caller set.
        return noted(Error::of(ErrorKind::TimedOut, "the device took no byte in time"));
    }
    const DWORD code = GetLastError();
    switch (writeStartedAs(code)) {
        case OverlappedStart::Done: {
            // Reaped without waiting; whatever it says, the byte counts as written.
            DWORD written = 0;
            GetOverlappedResult(handle_, &writeOverlapped_, &written, FALSE);
            return WriteOutcome::Done;
        }
        case OverlappedStart::Failed:
            return errorOf(code, "writing");
        case OverlappedStart::Running:
            break;
    }
    writePending_ = true;
    ++writeSerial_;
    return WriteOutcome::Pending;
}

Status Win32SerialDevice::completeWrite(std::chrono::milliseconds bound) {
    auto call = gate_.enter();
    if (!call) return releasedError();
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(writeMutex_);
        if (!writePending_) return Status::success();
        serial = writeSerial_;
    }
    const DWORD waited = WaitForSingleObject(events_->write, boundMillis(bound));
    std::lock_guard lock(writeMutex_);
    // Gone: a purge discarded it (and maybe another write began since).
    if (!writePending_ || writeSerial_ != serial) return Status::success();
    if (waited != WAIT_OBJECT_0) CancelIoEx(handle_, &writeOverlapped_);
    DWORD written = 0;
    const bool ok = GetOverlappedResult(handle_, &writeOverlapped_, &written, TRUE);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    writePending_ = false;
    if (ok && written == 1) return Status::success();  // taken, if only just
    if (!ok && code != ERROR_OPERATION_ABORTED) return errorOf(code, "writing");
    {
        if (gate_.released()) return releasedError();
    }
    return noted(Error::of(ErrorKind::TimedOut, "the device took no byte in time"));
}

void Win32SerialDevice::release() {
    const bool closes = gate_.release(
        [this] {
            std::lock_guard lock(mutex_);
            wakeWaiterLocked();
            SetCommMask(handle_, 0);  // ends a pending WaitCommEvent, on Wine too
            CancelIoEx(handle_, nullptr);
        },
        kReleaseRetry);
    if (!closes) return;
    // No call is inside and none can enter; a write that nobody completed ends here.
    {
        std::lock_guard writeLock(writeMutex_);
        if (writePending_) {
            CancelIoEx(handle_, &writeOverlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(handle_, &writeOverlapped_, &ignored, TRUE);
            writePending_ = false;
        }
    }
    CloseHandle(handle_);
    if (afterClose_) afterClose_();
}

}  // namespace platform
