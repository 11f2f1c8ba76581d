#include "session/session.h"

namespace session {

Session::Session(SessionPlatform platform, QObject* parent)
    : QObject(parent),
      platform_(std::move(platform)),
      reopen_(platform_.detectedPorts, platform_.ports, platform_.nodeExists, this) {
    transcript_.setOnAdded([this](std::size_t i) { added(i); });
    connectReopen();
    note(tr("transcript started"));
}

Session::~Session() {
    transcript_.setOnAdded({});
    if (capture_) capture_->stop();
}

void Session::clearTranscript() {
    transcript_.clear();
}

QString Session::devicePathOf(const QString& portName) const {
    return QString::fromStdString(platform_.ports.systemDevicePath(portName.toStdString()));
}

void Session::linkOpened(const QString& portName, const platform::LineSettings& settings) {
    lastPort_ = portName;
    kxlink::PortRequest request = request_.value_or(kxlink::PortRequest{});
    request.portName = portName;
    reopen_.opened(request);
    const QString path = devicePathOf(portName);
    setOpenPort(path);
    const QString port =
        path == portName ? portName : portName + QStringLiteral(" (") + path + QStringLiteral(")");
    transcript_.addOpened(platform_.clock.now(), port, settingsText(portName, settings),
                          reopening_);
    if (reopening_) emit reopened();
}

QString Session::settingsText(const QString& portName,
                              const platform::LineSettings& settings) const {
    // A network port's settings are those its server confirmed; a raw TCP port has none.
    if (!platform_.ports.carriesLineSettings(portName.toStdString()))
        return tr("no line settings: a raw TCP port, the server's device keeps its own");
    return QString::fromStdString(platform::describe(settings));
}

void Session::linkClosed() {
    setOpenPort(QString());
    transcript_.addClosed(platform_.clock.now());
}

void Session::setOpenPort(const QString& systemPath) {
    if (openPort_ == systemPath) return;
    openPort_ = systemPath;
    emit openPortChanged(systemPath);
}

void Session::linkFailed(const kxlink::LinkFailure& failure) {
    transcript_.addFailure(platform_.clock.now(), failure.notice, failure.reason,
                           failure.endedLink);
    if (failure.endedLink) setOpenPort(QString());
    reopen_.linkFailed(failure);
}

void Session::outputGivenUp(const kxlink::GivenUpOutput& output) {
    transcript_.addGivenUp(platform_.clock.now(), output.queued, output.queuedEarlier,
                           output.queuedKnown, output.unwritten);
}

void Session::ending() {
    reopen_.stopWaiting();
    if (capture_) capture_->stop();
}

void Session::note(const QString& text) {
    transcript_.addNote(platform_.clock.now(), text);
}

void Session::added(std::size_t index) {
    if (capture_ && capture_->running()) {
        const bool command = transcript_.event(index).kind == transcript::EventKind::Command;
        capture_->append(transcript_, index, command);
    }
    emit lineAdded(index);
}

}  // namespace session
