#include "session/reopen_on_return.h"

#include <utility>

namespace session {
namespace {

// How often a node known by its path alone (or a network port's server) is looked for while
// waiting.
constexpr std::chrono::milliseconds kPollEvery{250};
// How long one question to a network port's server may take (a refusal comes at once); it is
// asked on a thread of its own.
constexpr std::chrono::milliseconds kAnswerBound{50};

}  // namespace

bool DeviceIdentity::matches(const platform::DetectedPort& port) const {
    if (!stableLink.isEmpty()) return port.stableLink == stableLink;
    if (!serialNumber.isEmpty()) return port.serialNumber == serialNumber;
    return port.path == path;
}

ReopenOnReturn::ReopenOnReturn(platform::PortEnumerator& ports, const platform::SerialPorts& opener,
                               NodeExists nodeExists, QObject* parent)
    : QObject(parent), ports_(ports), opener_(opener), nodeExists_(std::move(nodeExists)) {
    poll_.setInterval(kPollEvery);
    connect(&poll_, &QTimer::timeout, this, &ReopenOnReturn::check);
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, [this] {
        if (request_) emit reopenRequested(*request_);
    });
}

void ReopenOnReturn::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) stopWaiting();
}

void ReopenOnReturn::opened(const kxlink::PortRequest& request) {
    asked_ = {};
    poll_.stop();
    settleTimer_.stop();
    state_ = State::Idle;
    request_ = request;
    const QString path =
        QString::fromStdString(opener_.systemDevicePath(request.portName.toStdString()));
    identity_ = {QString(), QString(), path};
    for (const platform::DetectedPort& port : ports_.ports()) {
        if (port.path == path || (!port.stableLink.isEmpty() && port.stableLink == path)) {
            identity_ = {port.stableLink, port.serialNumber, port.path};
            break;
        }
    }
}

void ReopenOnReturn::linkFailed(const kxlink::LinkFailure& failure) {
    if (!enabled_ || !request_ || !failure.endedLink) return;
    if (failure.kind != platform::ErrorKind::HungUp) return;
    // A network port's server may still answer (it closed this connection, or was restarted at
    // once): no going away to wait for, it is tried again as soon as it answers.
    state_ = !answersWhenAsked() && present() ? State::AwaitingGone : State::AwaitingReturn;
    if (identity_.knownByPathOnly()) poll_.start();
    emit waitingStarted(identity_.path);
}

void ReopenOnReturn::stopWaiting() {
    const bool was = waiting() || settleTimer_.isActive();
    // An answer to this waiting's question must not end a later one (it is at most
    // kAnswerBound away).
    asked_ = {};
    poll_.stop();
    settleTimer_.stop();
    state_ = State::Idle;
    if (was) emit waitingStopped();
}

void ReopenOnReturn::portsChanged() {
    if (waiting()) check();
}

bool ReopenOnReturn::answersWhenAsked() const {
    return request_ && opener_.answersWhenAsked(request_->portName.toStdString());
}

bool ReopenOnReturn::answeredWhenAsked() {
    using namespace std::chrono_literals;
    if (asked_.valid() && asked_.wait_for(0s) == std::future_status::ready && asked_.get())
        return true;
    if (!asked_.valid()) {
        asked_ = std::async(std::launch::async,
                            [&opener = opener_, name = request_->portName.toStdString()] {
                                return opener.answers(name, kAnswerBound);
                            });
    }
    return false;
}

bool ReopenOnReturn::present(std::optional<platform::DetectedPort>* found) {
    if (answersWhenAsked()) return answeredWhenAsked();
    if (identity_.knownByPathOnly()) {
        for (const platform::DetectedPort& port : ports_.ports())
            if (identity_.matches(port)) {
                if (found) *found = port;
                return true;
            }
        return nodeExists_(identity_.path);
    }
    for (const platform::DetectedPort& port : ports_.ports()) {
        if (identity_.matches(port)) {
            if (found) *found = port;
            return true;
        }
    }
    return false;
}

void ReopenOnReturn::check() {
    if (state_ == State::AwaitingGone) {
        if (!present()) state_ = State::AwaitingReturn;
        return;
    }
    if (state_ != State::AwaitingReturn) return;
    std::optional<platform::DetectedPort> found;
    if (!present(&found)) return;
    state_ = State::Idle;
    poll_.stop();
    // A device known by its stable name or serial number may come back on another node;
    // the operator's own stable name is kept as typed.
    const QString typed =
        QString::fromStdString(opener_.systemDevicePath(request_->portName.toStdString()));
    if (found && !identity_.knownByPathOnly() && typed != identity_.stableLink)
        request_->portName = found->path;
    settleTimer_.start(settle_);
}

}  // namespace session
