// A serial device and port opener for tests: records every call, fails on cue, takes input
// from the test and keeps what was written. Same contract as the real device, including
// the threading one: waitEvent() blocks until input, a mask change, a purge, a hang-up or
// release() wakes it, and release() waits for the calls other threads have in progress.
// Every member is thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/device_call_gate.h"
#include "platform/serial_device.h"

namespace platform::fakes {

enum class DeviceCall {
    SetTimeouts,
    SetQueueSizes,
    LineSettings,
    SetLineSettings,
    SetEventMask,
    WaitEvent,
    ClearErrors,
    QueuedOutput,
    Purge,
    RaiseDtr,
    Read,
    WriteByte,
    CompleteWrite,
};

const char* nameOf(DeviceCall call);
std::ostream& operator<<(std::ostream& out, DeviceCall call);

class FakeSerialDevice : public SerialDevice {
  public:
    // Failing on cue. The next `times` calls of `call` fail with `error` (an error without
    // a message stands for OsFailure "injected failure", osCode 5); failAlways: every call
    // from now on. A failing call changes nothing. After release() Released wins.
    void failNext(DeviceCall call, int times = 1, Error error = {});
    void failAlways(DeviceCall call, Error error = {});
    void clearFailures();

    // setLineSettings fails (OsFailure, EINVAL) for every setting that passes validation.
    void refuseLineSettings(bool refuse);

    // Input: queues bytes; a waitEvent() whose mask has kEventRxChar answers it.
    void deliver(const std::vector<std::uint8_t>& bytes);
    // clearErrors answers this count instead of the true one; nullopt restores the truth.
    void reportQueued(std::optional<std::uint32_t> count);
    // queuedOutput answers `count` (0 at first: the fake's writes leave at once) until a purge
    // of the output.
    void reportQueuedOutput(std::uint32_t count);
    // The device goes away: waitEvent answers kEventRxChar (mask permitting), clearErrors at
    // least 1, read fails HungUp once the queued input is read, writes fail HungUp.
    void hangUp();
    // While held, writeByte answers Pending; completeWrite then waits until the hold ends
    // (the byte is written, success) or its bound passes (the byte is dropped, TimedOut).
    void holdWrites(bool hold);

    std::vector<std::uint8_t> written() const;
    // How often `call` was made, failed calls included.
    int count(DeviceCall call) const;
    LineSettings appliedSettings() const;
    std::uint32_t eventMask() const;
    bool dtrRaised() const;
    std::vector<std::uint32_t> purges() const;
    CommTimeouts timeouts() const;
    std::pair<std::uint32_t, std::uint32_t> queueSizes() const;
    int releaseCount() const;
    bool isReleased() const;

    // Runs on the calling thread each time `call` starts, before it does anything else, so
    // a test can act while the call is under way (release the device during a read, say).
    // Called without the fake's lock held. An empty function removes the hook.
    void onCall(DeviceCall call, std::function<void()> hook);
    // A thread is blocked in waitEvent() right now.
    bool waiting() const;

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
    // Counts every call; the first wakes every waiter and waits for the calls other threads
    // have in progress (a hook that releases from inside a call does not wait for itself).
    void release() override;

  private:
    class Call;
    struct Failure {
        int remaining = 0;
        bool always = false;
        Error error;
    };

    // Under the lock: the error the call that just began must fail with, if any.
    std::optional<Error> failureFor(DeviceCall call);

    mutable std::mutex mutex_;
    std::condition_variable changed_;

    std::vector<DeviceCall> calls_;
    std::map<DeviceCall, Failure> failures_;
    std::map<DeviceCall, std::function<void()>> hooks_;
    DeviceCallGate gate_;

    int releaseCount_ = 0;
    int waiters_ = 0;

    CommTimeouts timeouts_;
    std::pair<std::uint32_t, std::uint32_t> queueSizes_{0, 0};
    LineSettings settings_;
    bool refuseAll_ = false;
    std::uint32_t eventMask_ = 0;
    std::uint64_t wakeGeneration_ = 0;
    bool dtr_ = false;
    std::vector<std::uint32_t> purges_;

    std::deque<std::uint8_t> input_;
    std::optional<std::uint32_t> reportedQueued_;
    std::uint32_t queuedOutput_ = 0;
    bool hungUp_ = false;

    bool holdWrites_ = false;
    std::optional<std::uint8_t> pendingByte_;
    std::uint64_t pendingSerial_ = 0;
    std::vector<std::uint8_t> written_;
};

class FakeSerialPorts : public SerialPorts {
  public:
    // The next `times` opens fail with `error` (no message: OsFailure "injected failure", 5).
    void failOpen(int times = 1, Error error = {});
    // The device of the last successful open; nullptr before the first.
    std::shared_ptr<FakeSerialDevice> lastDevice() const;
    // Every name passed to open(), failed opens included, in order.
    std::vector<std::string> openedNames() const;
    // The device the next successful open hands out, to set it up beforehand.
    std::shared_ptr<FakeSerialDevice> nextDevice();

    // Fails like the real one on a name that is empty or holds NUL (checkPortName); any other
    // name opens.
    Result<std::shared_ptr<SerialDevice>> open(const std::string& name) override;

    // Names starting with `prefix` only ("": every name, the default), as a backend beside
    // the system's would.
    void ownOnly(std::string prefix);
    bool owns(const std::string& name) const override;
    // What systemDevicePath answers for a non-empty name ("" for ""); by default the name as
    // it is. A prefix shows which of several SerialPorts answered.
    void answerDevicePaths(std::function<std::string(const std::string&)> deviceOf);
    void answerDevicePathsWith(const std::string& prefix);
    std::string systemDevicePath(const std::string& name) const override;

  private:
    mutable std::mutex mutex_;
    std::string ownedPrefix_;
    std::function<std::string(const std::string&)> deviceOf_;
    int failOpens_ = 0;
    Error openError_;
    std::vector<std::string> names_;
    std::shared_ptr<FakeSerialDevice> next_;
    std::shared_ptr<FakeSerialDevice> last_;
};

}  // namespace platform::fakes
