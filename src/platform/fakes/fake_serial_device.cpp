#include "platform/fakes/fake_serial_device.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "platform/port_name.h"

namespace platform::fakes {

namespace {

// The message decides: an error without one is replaced whole, its kind and code included.
Error injected(Error error) {
    if (!error.message.empty()) return error;
    return {ErrorKind::OsFailure, 5, "injected failure"};
}

Error releasedError() {
    return Error::released("the serial device");
}

Error hungUpError() {
    return {ErrorKind::HungUp, EIO, "the device hung up"};
}

}  // namespace

const char* nameOf(DeviceCall call) {
    switch (call) {
        case DeviceCall::SetTimeouts:
            return "SetTimeouts";
        case DeviceCall::SetQueueSizes:
            return "SetQueueSizes";
        case DeviceCall::LineSettings:
            return "LineSettings";
        case DeviceCall::SetLineSettings:
            return "SetLineSettings";
        case DeviceCall::SetEventMask:
            return "SetEventMask";
        case DeviceCall::WaitEvent:
            return "WaitEvent";
        case DeviceCall::ClearErrors:
            return "ClearErrors";
        case DeviceCall::QueuedOutput:
            return "QueuedOutput";
        case DeviceCall::Purge:
            return "Purge";
        case DeviceCall::RaiseDtr:
            return "RaiseDtr";
        case DeviceCall::Read:
            return "Read";
        case DeviceCall::WriteByte:
            return "WriteByte";
        case DeviceCall::CompleteWrite:
            return "CompleteWrite";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, DeviceCall call) {
    return out << nameOf(call);
}

// One call from start to end: records it, runs its hook, holds the lock for the call's work
// and counts as in progress for release() until it returns.
class FakeSerialDevice::Call {
  public:
    Call(FakeSerialDevice& device, DeviceCall which)
        : device_(device), entered_(device.gate_.enter()) {
        std::function<void()> hook;
        {
            std::lock_guard lock(device_.mutex_);
            device_.calls_.push_back(which);
            if (auto it = device_.hooks_.find(which); it != device_.hooks_.end()) hook = it->second;
        }
        if (hook) hook();
        lock_ = std::unique_lock(device_.mutex_);
        error_ =
            !entered_ || device_.gate_.released() ? releasedError() : device_.failureFor(which);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() = default;

    const std::optional<Error>& error() const { return error_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }

  private:
    FakeSerialDevice& device_;
    // Left last, once the lock is given back.
    DeviceCallGate::Call entered_;
    std::unique_lock<std::mutex> lock_;
    std::optional<Error> error_;
};

// Needs the mutex held, as it counts down. After failNext(call, 2) two calls get the error and the
// third finds 0 remaining and goes through.
std::optional<Error> FakeSerialDevice::failureFor(DeviceCall call) {
    auto it = failures_.find(call);
    if (it == failures_.end()) return std::nullopt;
    Failure& failure = it->second;
    if (failure.always) return failure.error;
    if (failure.remaining <= 0) return std::nullopt;
    --failure.remaining;
    return failure.error;
}

// Replaces whatever failure was set for this call before, a permanent one included; counts do not
// add up.
void FakeSerialDevice::failNext(DeviceCall call, int times, Error error) {
    std::lock_guard lock(mutex_);
    failures_[call] = Failure{times, false, injected(std::move(error))};
}

void FakeSerialDevice::failAlways(DeviceCall call, Error error) {
    std::lock_guard lock(mutex_);
    failures_[call] = Failure{0, true, injected(std::move(error))};
}

void FakeSerialDevice::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void FakeSerialDevice::refuseLineSettings(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseAll_ = refuse;
}

void FakeSerialDevice::deliver(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
}

// Changes only the count clearErrors() gives, not the bytes read() finds; nullopt goes back to the
// real count.
void FakeSerialDevice::reportQueued(std::optional<std::uint32_t> count) {
    std::lock_guard lock(mutex_);
    reportedQueued_ = count;
}

void FakeSerialDevice::reportQueuedOutput(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    queuedOutput_ = count;
}

void FakeSerialDevice::hangUp() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
    changed_.notify_all();
}

// Lifting the hold wakes a completeWrite() in progress, which then writes its byte.
void FakeSerialDevice::holdWrites(bool hold) {
    std::lock_guard lock(mutex_);
    holdWrites_ = hold;
    changed_.notify_all();
}

std::vector<std::uint8_t> FakeSerialDevice::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

int FakeSerialDevice::count(DeviceCall call) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

LineSettings FakeSerialDevice::appliedSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

std::uint32_t FakeSerialDevice::eventMask() const {
    std::lock_guard lock(mutex_);
    return eventMask_;
}

bool FakeSerialDevice::dtrRaised() const {
    std::lock_guard lock(mutex_);
    return dtr_;
}

std::vector<std::uint32_t> FakeSerialDevice::purges() const {
    std::lock_guard lock(mutex_);
    return purges_;
}

CommTimeouts FakeSerialDevice::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

std::pair<std::uint32_t, std::uint32_t> FakeSerialDevice::queueSizes() const {
    std::lock_guard lock(mutex_);
    return queueSizes_;
}

int FakeSerialDevice::releaseCount() const {
    std::lock_guard lock(mutex_);
    return releaseCount_;
}

bool FakeSerialDevice::isReleased() const {
    return gate_.released();
}

void FakeSerialDevice::onCall(DeviceCall call, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    if (hook) {
        hooks_[call] = std::move(hook);
    } else {
        hooks_.erase(call);
    }
}

// The waiter counts itself under the lock and gives the lock up only by sleeping, so true means
// that waitEvent() really got as far as its wait.
bool FakeSerialDevice::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_ > 0;
}

Status FakeSerialDevice::setTimeouts(const CommTimeouts& timeouts) {
    Call call(*this, DeviceCall::SetTimeouts);
    if (call.error()) return *call.error();
    timeouts_ = timeouts;
    return Status::success();
}

Status FakeSerialDevice::setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
    Call call(*this, DeviceCall::SetQueueSizes);
    if (call.error()) return *call.error();
    queueSizes_ = {inputBytes, outputBytes};
    return Status::success();
}

Result<LineSettings> FakeSerialDevice::lineSettings() {
    Call call(*this, DeviceCall::LineSettings);
    if (call.error()) return *call.error();
    return settings_;
}

Status FakeSerialDevice::setLineSettings(const LineSettings& settings) {
    Call call(*this, DeviceCall::SetLineSettings);
    if (call.error()) return *call.error();
    // The same check as the real device, so that a caller the fake accepts also works there.
    if (auto valid = validateLineSettings(settings); !valid) return valid;
    // Checked after validation, so invalid settings keep their own error; in both cases the
    // previous settings stay.
    if (refuseAll_) {
        return Error{ErrorKind::OsFailure, EINVAL, "the device refused the line settings"};
    }
    settings_ = settings;
    return Status::success();
}

Status FakeSerialDevice::setEventMask(std::uint32_t mask) {
    Call call(*this, DeviceCall::SetEventMask);
    if (call.error()) return *call.error();
    eventMask_ = mask;
    // A wait in progress compares this number with the one it started with, so a new mask ends it
    // even when no byte has come.
    ++wakeGeneration_;
    changed_.notify_all();
    return Status::success();
}

Result<std::uint32_t> FakeSerialDevice::waitEvent() {
    Call call(*this, DeviceCall::WaitEvent);
    if (call.error()) return *call.error();
    const std::uint64_t generation = wakeGeneration_;
    ++waiters_;
    changed_.wait(call.lock(), [&] {
        return gate_.released() || wakeGeneration_ != generation ||
               ((eventMask_ & kEventRxChar) != 0 && (!input_.empty() || hungUp_));
    });
    --waiters_;
    if (gate_.released()) return releasedError();
    if (wakeGeneration_ != generation) return 0u;
    return kEventRxChar;
}

Result<std::uint32_t> FakeSerialDevice::clearErrors() {
    Call call(*this, DeviceCall::ClearErrors);
    if (call.error()) return *call.error();
    std::uint32_t count = reportedQueued_.value_or(static_cast<std::uint32_t>(input_.size()));
    // A hung-up line with nothing queued still reports one byte, so a caller that reads only when
    // something is queued gets to read(), which returns the hang-up error.
    if (hungUp_ && count == 0) count = 1;
    return count;
}

Result<std::uint32_t> FakeSerialDevice::queuedOutput() {
    Call call(*this, DeviceCall::QueuedOutput);
    if (call.error()) return *call.error();
    return queuedOutput_;
}

Status FakeSerialDevice::purge(std::uint32_t flags) {
    Call call(*this, DeviceCall::Purge);
    if (call.error()) return *call.error();
    purges_.push_back(flags);
    if ((flags & kPurgeRxClear) != 0) input_.clear();
    if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0) pendingByte_.reset();
    if ((flags & kPurgeTxClear) != 0) queuedOutput_ = 0;
    ++wakeGeneration_;
    changed_.notify_all();
    return Status::success();
}

Status FakeSerialDevice::raiseDtr() {
    Call call(*this, DeviceCall::RaiseDtr);
    if (call.error()) return *call.error();
    dtr_ = true;
    return Status::success();
}

Result<std::size_t> FakeSerialDevice::read(std::uint8_t* buffer, std::size_t size) {
    Call call(*this, DeviceCall::Read);
    if (call.error()) return *call.error();
    if (size == 0) return std::size_t{0};
    // Bytes that came before the hang-up are handed over first: with 3 queued and a size of 2,
    // reads give 2, then 1, then the error. Without a hang-up an empty queue gives 0 at once;
    // read() never waits.
    if (input_.empty() && hungUp_) return hungUpError();
    const std::size_t n = std::min(size, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

Result<WriteOutcome> FakeSerialDevice::writeByte(std::uint8_t value) {
    Call call(*this, DeviceCall::WriteByte);
    if (call.error()) return *call.error();
    if (hungUp_) return hungUpError();
    // There is room for one held byte. It stays pending after the hold is lifted, until
    // completeWrite() or a purge removes it.
    if (pendingByte_) {
        return Error::of(ErrorKind::BadArgument, "a write is still pending: complete it first");
    }
    if (holdWrites_) {
        pendingByte_ = value;
        // Numbers the held byte, so that completeWrite() can tell it from a later one.
        ++pendingSerial_;
        return WriteOutcome::Pending;
    }
    written_.push_back(value);
    return WriteOutcome::Done;
}

Status FakeSerialDevice::completeWrite(std::chrono::milliseconds bound) {
    Call call(*this, DeviceCall::CompleteWrite);
    if (call.error()) return *call.error();
    if (!pendingByte_) return Status::success();
    const std::uint64_t serial = pendingSerial_;
    const auto wait =
        std::clamp(bound, std::chrono::milliseconds::zero(), std::chrono::milliseconds{0x7FFFFFFF});
    const bool ended = changed_.wait_for(call.lock(), wait, [&] {
        return gate_.released() || hungUp_ || !holdWrites_ || !pendingByte_ ||
               pendingSerial_ != serial;
    });
    if (!pendingByte_ || pendingSerial_ != serial) return Status::success();  // purged
    const std::uint8_t value = *pendingByte_;
    pendingByte_.reset();
    if (gate_.released()) return releasedError();
    if (hungUp_) return hungUpError();
    if (!ended) return Error::of(ErrorKind::TimedOut, "the device took no byte in time");
    written_.push_back(value);
    return Status::success();
}

void FakeSerialDevice::release() {
    {
        std::lock_guard lock(mutex_);
        ++releaseCount_;
    }
    gate_.release([this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
}

void FakeSerialPorts::failOpen(int times, Error error) {
    std::lock_guard lock(mutex_);
    failOpens_ = times;
    openError_ = injected(std::move(error));
}

std::shared_ptr<FakeSerialDevice> FakeSerialPorts::lastDevice() const {
    std::lock_guard lock(mutex_);
    return last_;
}

std::vector<std::string> FakeSerialPorts::openedNames() const {
    std::lock_guard lock(mutex_);
    return names_;
}

// Lets a test prepare a device before it is opened. Repeated calls give the same device until an
// open takes it.
std::shared_ptr<FakeSerialDevice> FakeSerialPorts::nextDevice() {
    std::lock_guard lock(mutex_);
    if (!next_) next_ = std::make_shared<FakeSerialDevice>();
    return next_;
}

Result<std::shared_ptr<SerialDevice>> FakeSerialPorts::open(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    // Injected failures come before the name check, and neither kind of failed open uses up the
    // prepared device or changes lastDevice(), though the name is already recorded.
    if (failOpens_ > 0) {
        --failOpens_;
        return openError_;
    }
    if (auto valid = checkPortName(name); !valid) return valid.error();
    std::shared_ptr<FakeSerialDevice> device = next_ ? next_ : std::make_shared<FakeSerialDevice>();
    // Each prepared device serves one open; the next open gets a fresh one unless nextDevice() is
    // called again.
    next_.reset();
    last_ = device;
    return std::shared_ptr<SerialDevice>(device);
}

void FakeSerialPorts::ownOnly(std::string prefix) {
    std::lock_guard lock(mutex_);
    ownedPrefix_ = std::move(prefix);
}

bool FakeSerialPorts::owns(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return name.rfind(ownedPrefix_, 0) == 0;
}

void FakeSerialPorts::answerDevicePaths(std::function<std::string(const std::string&)> deviceOf) {
    std::lock_guard lock(mutex_);
    deviceOf_ = std::move(deviceOf);
}

void FakeSerialPorts::answerDevicePathsWith(const std::string& prefix) {
    answerDevicePaths([prefix](const std::string& name) { return prefix + name; });
}

std::string FakeSerialPorts::systemDevicePath(const std::string& name) const {
    if (name.empty()) return {};
    std::lock_guard lock(mutex_);
    return deviceOf_ ? deviceOf_(name) : name;
}

}  // namespace platform::fakes
