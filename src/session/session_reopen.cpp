// The reopen's part in the session: the option, what the transcript says of it, the request.
#include "session/session.h"

namespace session {

void Session::connectReopen() {
    connect(&reopen_, &ReopenOnReturn::waitingStarted, this, [this](const QString& path) {
        note(tr("waiting for %1 to come back").arg(path));
        emit reopenWaitingStarted(path);
    });
    connect(&reopen_, &ReopenOnReturn::waitingStopped, this, [this] {
        note(tr("no longer waiting for the device"));
        emit reopenWaitingStopped();
    });
    connect(&reopen_, &ReopenOnReturn::reopenRequested, this,
            [this](const kxlink::PortRequest& request) {
                reopening_ = true;
                emit reopenRequested(request);
                reopening_ = false;
            });
}

void Session::setReopenEnabled(bool on) {
    if (on == reopen_.enabled()) return;
    reopen_.setEnabled(on);
    emit reopenEnabledChanged(on);
}

void Session::operatorOpening(const kxlink::PortRequest& request) {
    reopen_.stopWaiting();
    request_ = request;
}

void Session::operatorClosing() {
    reopen_.stopWaiting();
}

}  // namespace session
