// Commands and received bytes: each command's frame as one event, each hand-off as another.
#include "session/session.h"

namespace session {

void Session::commandStarted(const QString& label) {
    pending_ = Pending{label, platform_.clock.now(), {}};
}

void Session::tickStarted(const QString& label) {
    QString name = label;
    while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
    commandStarted(name + tr(" (repeat)"));
}

void Session::byteSent(std::uint8_t value) {
    if (!pending_) pending_ = Pending{QString(), platform_.clock.now(), {}};
    if (pending_->bytes.empty()) pending_->started = platform_.clock.now();
    pending_->bytes.push_back(value);
}

void Session::commandEnded() {
    if (!pending_) return;
    Pending done = std::move(*pending_);
    pending_.reset();
    // A repeat-test tick into a closed port sent nothing: not worth a line five times a
    // second. A button's command that sent nothing still shows that it was pressed.
    if (done.bytes.empty() && done.label.isEmpty()) return;
    transcript_.addCommand(done.started, platform_.clock.now(), done.label, done.bytes.data(),
                           done.bytes.size());
}

void Session::received(const std::vector<transcript::SharedBytes>& pieces,
                       const platform::Timestamp& at) {
    transcript_.addReceived(at, pieces);
}

void Session::received(const std::uint8_t* data, std::size_t n, const platform::Timestamp& at) {
    transcript_.addReceived(at, data, n);
}

}  // namespace session
