// Reopening the port when its device comes back: after the read failure path ended the link
// because the device went away (an unplugged adapter), and while the operator wants it, the
// port is opened again with the same settings as soon as a device with the same identity is
// back: the same stable name (/dev/serial/by-id/...), else the same USB serial number, else
// the same path.
//
// A device counts as back only after it was seen gone, so a node that lingers for a moment
// after the failure is not reopened into the same failure. Identities the port enumerator
// does not know (a pseudo-terminal, a typed path) are followed by whether their node exists,
// looked at a few times a second while waiting; a network port (rfc2217://, tcp://) by whether
// its server accepts a connection, tried as often, each try bounded. The operator's close, closing
// the window, a manual open or turning the option off ends the waiting.
//
// The thread it was made on only, which runs a Qt event loop.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "link/link_events.h"
#include "link/serial_link.h"
#include "platform/port_enumerator.h"
#include "platform/serial_device.h"

namespace session {

struct DeviceIdentity {
    QString stableLink;    // empty when the system knows none
    QString serialNumber;  // the USB serial number, or empty
    QString path;          // the device node that was opened

    // Whether `port` is this device.
    bool matches(const platform::DetectedPort& port) const;
    bool knownByPathOnly() const { return stableLink.isEmpty() && serialNumber.isEmpty(); }
};

class ReopenOnReturn : public QObject {
    Q_OBJECT
  public:
    using NodeExists = std::function<bool(const QString& path)>;

    // `ports` must tell this of every change through portsChanged(); `opener` is what opens
    // the port, and says which device a port name opens (its systemDevicePath()).
    ReopenOnReturn(platform::PortEnumerator& ports, const platform::SerialPorts& opener,
                   NodeExists nodeExists, QObject* parent = nullptr);

    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // How long a device that came back is left to settle (its permissions set) before the
    // open.
    void setSettleTime(std::chrono::milliseconds settle) { settle_ = settle; }

    // --- what the session tells it ---
    // The port opened with `request` (by the operator or by a reopen).
    void opened(const kxlink::PortRequest& request);
    // A failure the link reported; one that ended the link because the device went away
    // starts the waiting.
    void linkFailed(const kxlink::LinkFailure& failure);
    // The operator closed the port, opened another or the window is closing.
    void stopWaiting();
    void portsChanged();

    bool waiting() const { return state_ != State::Idle; }
    const DeviceIdentity& identity() const { return identity_; }

  signals:
    // The device is gone; the port will be opened again when it is back.
    void waitingStarted(const QString& path);
    // Open the port with `request` now: the device is back.
    void reopenRequested(const kxlink::PortRequest& request);
    // The waiting ended without a reopen (stopWaiting, or the option turned off).
    void waitingStopped();

  private:
    enum class State { Idle, AwaitingGone, AwaitingReturn };
    bool present(std::optional<platform::DetectedPort>* found = nullptr);
    // The port is looked for by asking it (a network port's server; the opener says so).
    bool answersWhenAsked() const;
    // Whether the last question to the port was answered; asks again (on a thread of its own,
    // so that a host that does not answer never holds this thread) when none is under way.
    bool answeredWhenAsked();
    void check();

    platform::PortEnumerator& ports_;
    const platform::SerialPorts& opener_;
    NodeExists nodeExists_;
    bool enabled_ = false;
    std::chrono::milliseconds settle_{500};
    State state_ = State::Idle;
    std::optional<kxlink::PortRequest> request_;
    DeviceIdentity identity_;
    QTimer poll_;
    QTimer settleTimer_;
    // The question under way (answers() within its bound); its destruction waits for it,
    // which that bound keeps short.
    std::future<bool> asked_;
};

}  // namespace session
