#include "platform/net/net_serial_device.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

using rfc2217::Command;
using Clock = std::chrono::steady_clock;

std::string millisText(std::chrono::milliseconds bound) {
    if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
    return std::to_string(bound.count()) + " ms";
}

std::chrono::milliseconds left(Clock::time_point deadline) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(ms, std::chrono::milliseconds::zero());
}

constexpr std::size_t kIndex(Command c) {
    return static_cast<std::size_t>(c);
}

// Control bytes a server's answers may pile up before it counts as hostile: far above what
// any honest negotiation needs, far below what would matter to memory.
constexpr std::size_t kMaxUnsentControl = std::size_t{64} << 10;

}  // namespace

// --- open ----------------------------------------------------------------------------------

NetSerialDevice::NetSerialDevice(NetPortAddress address, const NetPortOptions& options,
                                 std::unique_ptr<net::Socket> socket, Wakes wakes)
    : address_(std::move(address)),
      options_(options),
      socket_(std::move(socket)),
      wakes_(std::move(wakes)) {
    if (rfc2217()) {
        negotiation_.emplace(std::vector<std::uint8_t>{telnet::kComPortOption, telnet::kBinary,
                                                       telnet::kSuppressGoAhead},
                             std::vector<std::uint8_t>{telnet::kBinary, telnet::kSuppressGoAhead});
    }
    queue_.reserve(std::size_t{64} << 10);
}

NetSerialDevice::~NetSerialDevice() {
    release();
}

namespace {

// What to do about a connection that failed, after the system's words.
std::string hintFor(const Error& error) {
    if (error.kind == ErrorKind::TimedOut)
        return "; is the host up, and does its firewall let this port through?";
    const std::string& m = error.message;
    if (m.find("refused") != std::string::npos)
        return "; is ser2net running there and listening on that port?";
    if (m.find("name not known") != std::string::npos)
        return "; is the host's name spelt right, and known to this machine's name service?";
    if (m.find("unreachable") != std::string::npos)
        return "; is the host on a network this machine can reach?";
    return "";
}

}  // namespace

Result<std::shared_ptr<NetSerialDevice>> NetSerialDevice::open(const NetPortAddress& address,
                                                               const NetPortOptions& options) {
    auto socket = net::Socket::connect(address, Clock::now() + options.connectBound,
                                       options.socketBufferBytes, options.noDelay);
    if (!socket) {
        Error error = socket.error();
        error.message = address.url() + ": " + error.message + hintFor(error);
        return error;
    }
    Wakes wakes;
    for (auto* slot : {&wakes.event, &wakes.answer, &wakes.release}) {
        auto wake = net::Wake::create();
        if (!wake) {
            Error error = wake.error();
            error.message = address.url() + ": " + error.message;
            return error;
        }
        *slot = std::move(wake).value();
    }
    std::shared_ptr<NetSerialDevice> device(
        new NetSerialDevice(address, options, std::move(socket).value(), std::move(wakes)));
    const Status ready = device->rfc2217()
                             ? device->negotiate()
                             : device->watchForCloseAtOnce(options.closeAtOnceWindow, false);
    if (!ready) return ready.error();
    return device;
}

Error NetSerialDevice::failure(ErrorKind kind, const std::string& what) const {
    return Error::of(kind, address_.url() + ": " + what);
}

Error NetSerialDevice::closedAtOnce() {
    // What it said before it closed, as text: ser2net says "Port already in use".
    std::string said;
    for (std::size_t i = queueHead_; i < queue_.size() && said.size() < 80; ++i) {
        const auto c = static_cast<unsigned char>(queue_[i]);
        if (std::isprint(c) != 0)
            said += static_cast<char>(c);
        else if (!said.empty() && said.back() != ' ')
            said += ' ';
    }
    while (!said.empty() && said.back() == ' ') said.pop_back();
    std::string what = "the server closed the connection at once";
    if (!said.empty()) what += " (it said \"" + said + "\")";
    what +=
        "; another client may have the port (ser2net's max-connections lets only that many "
        "in): close it there, or ask who has it";
    return failure(ErrorKind::OsFailure, what);
}

Status NetSerialDevice::negotiate() {
    const auto deadline = Clock::now() + options_.negotiationBound;
    bool textCame = false;
    {
        std::lock_guard lock(mutex_);
        out_ = negotiation_->start();
        flushLocked();
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            pumpLocked();
            if (queuedLocked() > 0) textCame = true;
            if (hangUp_) return closedAtOnce();
            if (negotiation_->settled()) {
                if (!negotiation_->localEnabled(telnet::kComPortOption)) {
                    return failure(ErrorKind::NotSupported,
                                   "the server refused the COM-PORT option (RFC 2217): it is a "
                                   "telnet server without serial port control; for ser2net, "
                                   "make the accepter telnet(rfc2217)");
                }
                break;
            }
        }
        const auto remaining = left(deadline);
        if (remaining.count() == 0) {
            return failure(ErrorKind::TimedOut,
                           "no telnet answer in " + millisText(options_.negotiationBound) +
                               "; is that port's accepter telnet(rfc2217)? A raw tcp accepter "
                               "is reached as tcp://" +
                               address_.hostAndPort());
        }
        auto ready = socket_->wait(true, false, {}, remaining);
        if (!ready) return failure(ready.error().kind, ready.error().message);
    }
    // ser2net refusing a client beyond max-connections sends its option requests, a line of
    // text and closes; an accepted client gets a COM-PORT-OPTION block soon after the options.
    // So the open watches for the close until such a block comes, unless text came already.
    return watchForCloseAtOnce(options_.closeAtOnceWindow, !textCame);
}

Status NetSerialDevice::watchForCloseAtOnce(std::chrono::milliseconds window,
                                            bool untilComPortBlock) {
    const auto deadline = Clock::now() + window;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            pumpLocked();
            if (hangUp_) return closedAtOnce();
            if (untilComPortBlock && comPortBlocks_ > 0) return Status::success();
        }
        const auto remaining = left(deadline);
        if (remaining.count() == 0) return Status::success();
        auto ready = socket_->wait(true, false, {}, remaining);
        if (!ready) return failure(ready.error().kind, ready.error().message);
    }
}

// --- the pump ------------------------------------------------------------------------------

void NetSerialDevice::pumpLocked(bool byWaiter) {
    std::uint8_t buffer[64 * 1024];
    const std::size_t before = queuedLocked();
    while (!hangUp_ && queuedLocked() < options_.queueLimit) {
        auto received = socket_->receive(buffer, sizeof buffer);
        if (!received) {
            hangUpLocked(received.error());
            break;
        }
        if (received.value() == 0) break;
        takeLocked(buffer, received.value());
        // Less than asked for: the socket is empty now (what comes later wakes a wait).
        if (received.value() < sizeof buffer) break;
    }
    // Bytes another thread's pump queued are no longer on the socket that a waitEvent() may be
    // waiting on: it is told, and finds them queued.
    if (!byWaiter && queuedLocked() > before) wakes_.event->signal();
    flushLocked();
}

void NetSerialDevice::takeLocked(const std::uint8_t* bytes, std::size_t size) {
    if (!rfc2217()) {
        queueLocked(bytes, size);
        return;
    }
    decoded_.clear();
    events_.clear();
    decoder_.feed(bytes, size, decoded_, events_);
    std::size_t done = 0;
    for (const telnet::Event& event : events_) {
        queueLocked(decoded_.data() + done, event.at - done);
        done = event.at;
        handleLocked(event);
    }
    queueLocked(decoded_.data() + done, decoded_.size() - done);
}

void NetSerialDevice::queueLocked(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return;
    if (queueHead_ > 0 && queueHead_ >= queue_.size() / 2) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
        queueHead_ = 0;
    }
    queue_.insert(queue_.end(), bytes, bytes + size);
}

void NetSerialDevice::handleLocked(const telnet::Event& event) {
    if (event.kind == telnet::Event::Kind::Negotiation) {
        negotiation_->receive(event.verb, event.option, out_);
        if (out_.size() > kMaxUnsentControl) {
            hangUpLocked(failure(ErrorKind::HungUp,
                                 "the server sent option requests without end; the connection "
                                 "was closed"));
        }
        return;
    }
    if (event.option != telnet::kComPortOption) return;
    ++comPortBlocks_;
    const auto answer = rfc2217::parseAnswer(event.payload, event.truncated);
    if (!answer) return;
    if (answer->command == Command::PurgeData) return;  // nothing waits for it
    answers_[kIndex(answer->command)] = answer->value;
    wakes_.answer->signal();
}

void NetSerialDevice::flushLocked() {
    while (!out_.empty() && !hangUp_) {
        auto sent = socket_->send(out_.data(), out_.size());
        if (!sent) {
            hangUpLocked(sent.error());
            return;
        }
        if (sent.value() == 0) return;
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(sent.value()));
        sentTotal_ += sent.value();
    }
}

void NetSerialDevice::hangUpLocked(Error why) {
    if (hangUp_) return;
    if (why.message.rfind(address_.url(), 0) != 0)
        why.message = address_.url() + ": " + why.message;
    why.kind = ErrorKind::HungUp;
    hangUp_ = std::move(why);
    // Whoever waits learns of it: a waitEvent() answers at once, a request stops waiting.
    wakes_.event->signal();
    wakes_.answer->signal();
}

// --- the calls -----------------------------------------------------------------------------

Status NetSerialDevice::setTimeouts(const CommTimeouts& timeouts) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    return onlyTheTimeoutsEveryDeviceTakes(timeouts);
}

Status NetSerialDevice::setQueueSizes(std::uint32_t, std::uint32_t) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    return Status::success();
}

Result<NetSerialDevice::Answers> NetSerialDevice::request(const std::vector<std::uint8_t>& bytes,
                                                          std::initializer_list<Command> commands,
                                                          std::chrono::milliseconds bound) {
    std::lock_guard serial(requestMutex_);
    const auto deadline = Clock::now() + bound;
    {
        std::lock_guard lock(mutex_);
        for (const Command c : commands) answers_[kIndex(c)].reset();
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        flushLocked();
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            wakes_.answer->drain();
            socket_->acknowledgeAtOnce();
            pumpLocked();
            socket_->acknowledgeAtOnce();
            if (gate_.released()) return Error::released("the network port");
            if (hangUp_) return *hangUp_;
            const bool all = std::all_of(commands.begin(), commands.end(), [&](Command c) {
                return answers_[kIndex(c)].has_value();
            });
            if (all || left(deadline).count() == 0) return answers_;
        }
        // Requests that did not all go out wait for room as well as for answers.
        bool unsent = false;
        {
            std::lock_guard lock(mutex_);
            unsent = !out_.empty();
        }
        auto ready = socket_->wait(
            true, unsent, {wakes_.answer->native(), wakes_.release->native()}, left(deadline));
        if (!ready) return failure(ready.error().kind, ready.error().message);
    }
}

Result<LineSettings> NetSerialDevice::lineSettings() {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    if (!rfc2217()) return failure(ErrorKind::NotSupported, "a raw TCP port has no line settings");
    std::vector<std::uint8_t> query;
    rfc2217::appendSettingsQuery(query);
    auto answers = request(
        query,
        {Command::SetBaudRate, Command::SetDataSize, Command::SetParity, Command::SetStopSize},
        options_.settingsBound);
    if (!answers) return answers.error();
    const Answers& a = answers.value();
    for (const Command c :
         {Command::SetBaudRate, Command::SetDataSize, Command::SetParity, Command::SetStopSize}) {
        if (!a[kIndex(c)]) {
            return failure(ErrorKind::TimedOut, "the server did not tell its " +
                                                    rfc2217::nameOf(c) + " in " +
                                                    millisText(options_.settingsBound));
        }
    }
    std::string why;
    auto settings = rfc2217::settingsOf(*a[1], *a[2], *a[3], *a[4], why);
    if (!settings) return failure(ErrorKind::OsFailure, why);
    return *settings;
}

Status NetSerialDevice::setLineSettings(const LineSettings& settings) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    if (auto valid = validateLineSettings(settings); !valid) return valid;
    // The server's device keeps whatever it has; the opened line says so.
    if (!rfc2217()) return Status::success();
    std::vector<std::uint8_t> bytes;
    rfc2217::appendSettings(bytes, settings);
    auto answers = request(
        bytes,
        {Command::SetBaudRate, Command::SetDataSize, Command::SetParity, Command::SetStopSize},
        options_.settingsBound);
    if (!answers) return answers.error();
    const Answers& a = answers.value();
    const std::pair<Command, std::uint32_t> asked[] = {
        {Command::SetBaudRate, settings.baudRate},
        {Command::SetDataSize, settings.byteSize},
        {Command::SetParity, rfc2217::parityCode(settings.parity)},
        {Command::SetStopSize, rfc2217::stopSizeCode(settings.stopBits)}};
    for (const auto& [command, value] : asked) {
        const auto& kept = a[kIndex(command)];
        const std::string askedText =
            rfc2217::nameOf(command) + " " + rfc2217::describeValue(command, value);
        if (!kept) {
            return failure(ErrorKind::TimedOut, "the server did not confirm " + askedText + " in " +
                                                    millisText(options_.settingsBound) +
                                                    "; its device may not take that value");
        }
        if (*kept != value) {
            return failure(ErrorKind::NotSupported, "the server kept " + rfc2217::nameOf(command) +
                                                        " " +
                                                        rfc2217::describeValue(command, *kept) +
                                                        " when asked for " + askedText);
        }
    }
    return Status::success();
}

Status NetSerialDevice::setEventMask(std::uint32_t mask) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    {
        std::lock_guard lock(mutex_);
        eventMask_ = mask;
        ++wakeGeneration_;
    }
    wakes_.event->signal();
    return Status::success();
}

Result<std::uint32_t> NetSerialDevice::waitEvent() {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    for (;;) {
        std::uint64_t generation = 0;
        bool watchSocket = false;
        {
            std::lock_guard lock(mutex_);
            if (gate_.released()) return Error::released("the network port");
            generation = wakeGeneration_;
            if ((eventMask_ & kEventRxChar) != 0) {
                if (queuedLocked() > 0 || hangUp_) return kEventRxChar;
                watchSocket = true;
            }
        }
        // A change from here on bumps the generation before it signals, and the signal stays
        // set until drained below, so none is lost before the wait.
        auto ready = socket_->wait(watchSocket, false, {wakes_.event->native()}, std::nullopt);
        if (!ready) return failure(ready.error().kind, ready.error().message);
        if (ready.value().woken == 0) {
            wakes_.event->drain();
            std::lock_guard lock(mutex_);
            if (gate_.released()) return Error::released("the network port");
            if (wakeGeneration_ != generation) return 0u;
        }
        if (ready.value().readable) {
            std::lock_guard lock(mutex_);
            pumpLocked(true);
        }
    }
}

Result<std::uint32_t> NetSerialDevice::clearErrors() {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    std::lock_guard lock(mutex_);
    // Bytes already held answer at once; the socket is asked only when none are. A flat-out
    // reader's every receive that finds the socket empty costs the server its pace: ser2net
    // then sends smaller pieces, and its work per piece is the limit.
    if (queuedLocked() == 0) pumpLocked();
    const std::size_t queued = queuedLocked();
    if (queued == 0 && hangUp_) return 1u;
    return static_cast<std::uint32_t>(std::min<std::size_t>(queued, 0xFFFFFFFFu));
}

Status NetSerialDevice::purge(std::uint32_t flags) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    const bool rx = (flags & (kPurgeRxClear | kPurgeRxAbort)) != 0;
    const bool tx = (flags & (kPurgeTxClear | kPurgeTxAbort)) != 0;
    {
        std::lock_guard lock(mutex_);
        if (rx) {
            // What has arrived by now, queued or still in the socket, came before the purge.
            pumpLocked();
            queue_.clear();
            queueHead_ = 0;
        }
        if (tx && pendingByte_) {
            // Dropped only while none of it went out: half an escape would garble the stream.
            if (pendingByte_->start >= sentTotal_) {
                const auto at = static_cast<std::ptrdiff_t>(pendingByte_->start - sentTotal_);
                out_.erase(out_.begin() + at,
                           out_.begin() + at + static_cast<std::ptrdiff_t>(pendingByte_->length));
            }
            pendingByte_.reset();
        }
        if (rfc2217() && (flags & (kPurgeRxClear | kPurgeTxClear)) != 0 && !hangUp_) {
            const bool rxClear = (flags & kPurgeRxClear) != 0;
            const bool txClear = (flags & kPurgeTxClear) != 0;
            rfc2217::appendRequest(out_, Command::PurgeData,
                                   rxClear && txClear ? rfc2217::kPurgeBoth
                                   : rxClear          ? rfc2217::kPurgeReceive
                                                      : rfc2217::kPurgeTransmit);
            flushLocked();
        }
        ++wakeGeneration_;
    }
    wakes_.event->signal();
    return Status::success();
}

Status NetSerialDevice::raiseDtr() {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    if (!rfc2217()) return failure(ErrorKind::NotSupported, "a raw TCP port has no DTR line");
    std::vector<std::uint8_t> bytes;
    rfc2217::appendRequest(bytes, Command::SetControl, rfc2217::kControlDtrOn);
    auto answers = request(bytes, {Command::SetControl}, options_.controlBound);
    if (!answers) return answers.error();
    const auto& kept = answers.value()[kIndex(Command::SetControl)];
    if (!kept) {
        return failure(ErrorKind::NotSupported,
                       "the server did not confirm DTR in " + millisText(options_.controlBound) +
                           ": the device behind it may have no DTR line (a pseudo-terminal has "
                           "none)");
    }
    if (*kept != rfc2217::kControlDtrOn)
        return failure(ErrorKind::NotSupported, "the server kept DTR off");
    return Status::success();
}

Result<std::size_t> NetSerialDevice::read(std::uint8_t* buffer, std::size_t size) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    if (size == 0) return std::size_t{0};
    std::lock_guard lock(mutex_);
    // As clearErrors(): what is held is taken first, the socket asked only when nothing is.
    if (queuedLocked() == 0) pumpLocked();
    const std::size_t n = std::min(size, queuedLocked());
    if (n == 0) {
        if (hangUp_) return *hangUp_;
        return std::size_t{0};
    }
    std::copy_n(queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_), n, buffer);
    queueHead_ += n;
    if (queueHead_ == queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
    }
    return n;
}

Result<WriteOutcome> NetSerialDevice::writeByte(std::uint8_t value) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    std::lock_guard lock(mutex_);
    if (pendingByte_) {
        return Error::of(ErrorKind::BadArgument, "a write is still pending: complete it first");
    }
    if (hangUp_) return *hangUp_;
    const std::uint64_t start = sentTotal_ + out_.size();
    if (rfc2217()) {
        telnet::appendData(out_, value);
    } else {
        out_.push_back(value);
    }
    const std::size_t length = static_cast<std::size_t>(sentTotal_ + out_.size() - start);
    flushLocked();
    if (sentTotal_ >= start + length) return WriteOutcome::Done;
    if (hangUp_) return *hangUp_;
    pendingByte_ = PendingByte{start, length};
    return WriteOutcome::Pending;
}

Status NetSerialDevice::completeWrite(std::chrono::milliseconds bound) {
    const auto call = gate_.enter();
    if (!call) return Error::released("the network port");
    constexpr std::chrono::milliseconds kLongest{0x7FFFFFFF};
    const auto deadline =
        Clock::now() + std::clamp(bound, std::chrono::milliseconds::zero(), kLongest);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!pendingByte_) return Status::success();
            flushLocked();
            if (sentTotal_ >= pendingByte_->start + pendingByte_->length) {
                pendingByte_.reset();
                return Status::success();
            }
            if (hangUp_) {
                pendingByte_.reset();
                return *hangUp_;
            }
            if (left(deadline).count() == 0) {
                if (pendingByte_->start >= sentTotal_) {
                    const auto at = static_cast<std::ptrdiff_t>(pendingByte_->start - sentTotal_);
                    out_.erase(
                        out_.begin() + at,
                        out_.begin() + at + static_cast<std::ptrdiff_t>(pendingByte_->length));
                }
                pendingByte_.reset();
                return failure(ErrorKind::TimedOut, "the server took no byte in time");
            }
        }
        auto ready = socket_->wait(false, true, {wakes_.release->native(), net::terminationWake()},
                                   left(deadline));
        if (!ready) return failure(ready.error().kind, ready.error().message);
        if (ready.value().woken == 0) {
            std::lock_guard lock(mutex_);
            pendingByte_.reset();
            return Error::released("the network port");
        }
        if (ready.value().woken == 1) {
            std::lock_guard lock(mutex_);
            pendingByte_.reset();
            return failure(ErrorKind::Interrupted, "the write was given up: the program is ending");
        }
    }
}

void NetSerialDevice::release() {
    const bool closes = gate_.release([this] {
        wakes_.event->signal();
        wakes_.answer->signal();
        wakes_.release->signal();
    });
    if (!closes) return;
    // No call is inside and none can enter.
    socket_.reset();
}

}  // namespace platform
