// The session of one port, apart from any window: the link's events and the commands' bytes
// become the transcript (each command paired with the bytes that came back after it), from the
// moment the session is made; a capture writes the transcript to a file as it grows; and the
// port is opened again when its device comes back (reopen_on_return.h).
//
// A window feeds it as it feeds its own logs (the receive log's shared pieces, so that the
// transcript holds the log's storage of the bytes rather than a copy); a program without a
// window hands it to the link as the link's events (received bytes are then copied into
// storage of the session's own).
//
// Where each group of methods lives:
//   session.cpp          construction, the link's events, notes
//   session_feed.cpp     commands and received bytes
//   session_capture.cpp  the capture: start, stop, its state, the suggested file
//   session_reopen.cpp   the reopen's part: what it follows, its notes and requests
//
// Threading: a Session belongs to the thread it was made on, which runs a Qt event loop (the
// capture reports its stop through it, the reopen waits with timers); every call is made on
// that thread, and the link it follows runs on it too.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "link/link_events.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/port_enumerator.h"
#include "platform/serial_device.h"
#include "platform/threads.h"
#include "session/reopen_on_return.h"
#include "transcript/capture.h"
#include "transcript/transcript.h"

namespace session {

// What a session works with: real pieces in the program, doubles in tests.
struct SessionPlatform {
    // The times of the transcript's events.
    platform::Clock& clock;
    // What opens the port: its systemDevicePath() names the device in the transcript's
    // "opened" line, the capture's suggested file and the device the reopen waits for.
    const platform::SerialPorts& ports;
    // The ports the system has, for the reopen; the session must hear of every change
    // (portsChanged()).
    platform::PortEnumerator& detectedPorts;
    // Whether a device node exists, for a device the enumerator does not list.
    ReopenOnReturn::NodeExists nodeExists;
    // Where the capture's writer thread comes from (a starter of the capture's own if null).
    platform::ThreadStarter* threads = nullptr;
};

class Session : public QObject, public kxlink::LinkEvents {
    Q_OBJECT
  public:
    explicit Session(SessionPlatform platform, QObject* parent = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The record, from the session's start (or the last clearTranscript()).
    const transcript::Transcript& transcript() const { return transcript_; }
    // Empties the record (a capture running goes on with the lines that follow).
    void clearTranscript();

    // --- the commands' bytes ---
    // A command begins; the bytes sent until commandEnded() are its frame.
    void commandStarted(const QString& label);
    // A repeat-test tick, which sends the command of `label` without logging it.
    void tickStarted(const QString& label);
    void byteSent(std::uint8_t value);
    void commandEnded();
    // One hand-off of received bytes, held where the receive log keeps them (`pieces`, in
    // order). `at` is when the first of them arrived.
    void received(const std::vector<transcript::SharedBytes>& pieces,
                  const platform::Timestamp& at);
    // The same with no log to share: the session keeps a copy of its own.
    void received(const std::uint8_t* data, std::size_t n, const platform::Timestamp& at);

    // --- the operator ---
    // The operator asks for an open or a close: a reopen waiting is over. The open's request
    // is what a reopen opens with.
    void operatorOpening(const kxlink::PortRequest& request);
    void operatorClosing();
    // The program is ending: the waiting ends, a capture writes what it has and stops.
    void ending();

    // --- kxlink::LinkEvents: the link reports here directly where no window stands between
    void setStatus(const QString& text) override { (void)text; }
    void setStatus(const QString& text, const QString& reason) override {
        (void)text;
        (void)reason;
    }
    void appendSent(std::uint8_t value) override { byteSent(value); }
    void appendReceived(const std::uint8_t* data, std::size_t n,
                        const platform::Timestamp& arrivedAt) override {
        received(data, n, arrivedAt);
    }
    void linkOpened(const QString& portName, const platform::LineSettings& settings) override;
    void receivingStarted() override {}
    void linkEnded() override {}
    void linkClosed() override;
    void linkFailed(const kxlink::LinkFailure& failure) override;
    void outputGivenUp(const kxlink::GivenUpOutput& output) override;

    // --- the capture ---
    // Starts a capture to `path`, with the lines so far when `withBacklog`; false when one
    // runs already or the file cannot be opened (then the reason is noted, statusMessage()
    // says it and the state shows it).
    bool startCapture(const QString& path, bool withBacklog);
    // Asks a running capture to stop; captureStateChanged() follows once its writer is done.
    void stopCapture();
    // kx620m-<device>-<yyyyMMdd-HHmmss>.log in the documents folder (the home folder where
    // there is none), <device> from the last port opened (capture_name.h).
    QString suggestedCapturePath() const;
    // Whether a received line is written in hex (the next capture's).
    void setReceivedInHex(bool hex) { receivedInHex_ = hex; }
    // The running capture, or nullptr.
    transcript::Capture* capture() const { return capture_.get(); }
    bool capturing() const;
    // What the capture did last: "Capturing to x", "Captured to x", "Capture stopped: why",
    // "Not capturing: why"; empty before the first.
    const QString& captureNote() const { return captureNote_; }
    // The last capture failed to start or stopped on a failure (until the next starts).
    bool captureFailed() const { return captureFailed_; }
    // The system path of the open port, which no capture or save may write into; empty while
    // none is open.
    const QString& openPort() const { return openPort_; }

    // --- the reopen ---
    void setReopenEnabled(bool on);
    bool reopenEnabled() const { return reopen_.enabled(); }
    bool reopenWaiting() const { return reopen_.waiting(); }
    ReopenOnReturn& reopen() { return reopen_; }
    // The detected ports changed.
    void portsChanged() { reopen_.portsChanged(); }

  signals:
    // A line was added to the transcript (the capture has it already).
    void lineAdded(std::size_t index);
    // The capture started, stopped or failed to start: see capturing(), captureNote().
    void captureStateChanged();
    // For the status line: why a capture did not start or stopped.
    void statusMessage(const QString& text);
    void reopenEnabledChanged(bool on);
    // The device went away; the port is opened again when it is back.
    void reopenWaitingStarted(const QString& path);
    // The waiting ended without a reopen.
    void reopenWaitingStopped();
    // Open the port with `request` now. Connect it directly: the open made inside the slot is
    // the one reported as "reopened".
    void reopenRequested(const kxlink::PortRequest& request);
    // The open that reopenRequested() asked for succeeded.
    void reopened();
    // openPort() changed: a port opened, or the open one closed or ended.
    void openPortChanged(const QString& systemPath);

  private:
    void added(std::size_t index);
    void note(const QString& text);
    void captureStopped(const QString& reason);
    void connectReopen();
    QString devicePathOf(const QString& portName) const;
    // What the "opened" line says of the settings: those applied (for rfc2217://, those its
    // server confirmed), or for a raw TCP port that it has none.
    QString settingsText(const QString& portName, const platform::LineSettings& settings) const;
    void setOpenPort(const QString& systemPath);

    SessionPlatform platform_;
    transcript::Transcript transcript_;

    // The command being sent: its label, when it began, its bytes so far.
    struct Pending {
        QString label;
        platform::Timestamp started;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Pending> pending_;

    std::unique_ptr<transcript::Capture> capture_;
    QString captureNote_;
    bool captureFailed_ = false;
    bool receivedInHex_ = false;

    ReopenOnReturn reopen_;
    std::optional<kxlink::PortRequest> request_;  // the latest open's
    bool reopening_ = false;
    QString lastPort_;
    QString openPort_;
};

}  // namespace session
