// The main window: the settings group, the command buttons and their edit boxes, the two
// trace panes, the status line and the maker's buttons. Its handlers hold the program's
// logic; the link and the commands do the work behind them.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "commands/command_port.h"
#include "commands/command_table.h"
#include "link/link_events.h"
#include "link/serial_link.h"
#include "platform/boxes.h"
#include "platform/clock.h"
#include "platform/desktop_services.h"
#include "platform/port_enumerator.h"
#include "platform/qt_notification_post.h"
#include "transcript/transcript.h"

class QStatusBar;

namespace Ui {
class TForm1;
}

namespace trace {
class TracePane;
}

namespace kxaccess {
class EditBoxHints;
class StatusAnnouncer;
}  // namespace kxaccess

namespace shell {

using kxaccess::EditBoxHints;
class PortChangeFanOut;
class PortList;
using kxaccess::StatusAnnouncer;
class TranscriptSession;
}  // namespace shell

namespace session {
class Session;
}

namespace shell {

// The platform pieces the window works with: real ones in the program, doubles in tests.
struct WindowPlatform {
    platform::SerialPorts& ports;
    platform::EventFactory& events;
    platform::ThreadStarter& threads;
    platform::Boxes& boxes;
    platform::Pauser& pauser;
    platform::DesktopServices& desktop;
    platform::PortEnumerator& detectedPorts;  // listed in the port box after its own items
    // The times of the transcript's events.
    platform::Clock& clock = platform::systemClock();
};

// The window caption: fixed text, then the maker's company and web host.
QString windowCaption(const QString& company, const QString& webAddress);

class TForm1 : public QWidget, public kxlink::LinkEvents, public commands::CommandPort {
    Q_OBJECT
  public:
    explicit TForm1(WindowPlatform platform, QWidget* parent = nullptr);
    ~TForm1() override;

    // SendByte: writes one byte through the link and traces it.
    void SendByte(std::uint8_t value);
    // The session's record, its capture and the reopen.
    session::Session& session() const { return *session_; }
    // The transcript window and the capture's indicator.
    TranscriptSession& transcriptSession() const { return *transcript_; }

    // kxlink::LinkEvents
    void setStatus(const QString& text) override;
    void setStatus(const QString& text, const QString& reason) override;
    void setStatusAtOnce(const QString& text) override;
    void appendSent(std::uint8_t value) override;
    void appendReceived(const std::uint8_t* data, std::size_t n,
                        const platform::Timestamp& arrivedAt) override;
    void linkOpened(const QString& portName, const platform::LineSettings& settings) override;
    void receivingStarted() override;
    void linkEnded() override;
    void linkClosed() override;
    void linkFailed(const kxlink::LinkFailure& failure) override;
    void outputGivenUp(const kxlink::GivenUpOutput& output) override;
    // commands::CommandPort
    void appendCommandLabel(const QString& label) override;
    void sendByte(std::uint8_t value) override { SendByte(value); }

  public slots:
    void FormCreate();
    void btnOpenComClick();
    void BitBtn3Click();
    void btnReceiveDataClick();
    void BitBtn11Click();
    void BitBtn12Click();
    void BitBtn13Click();
    void BitBtn14Click();
    void BitBtn16Click();
    void Timer1Timer();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void WMCommNotify(std::uintptr_t source);
    void EditEnter(QLineEdit* box);
    // A command button's click: its label, then its frame from its box's text.
    void runCommand(const commands::CommandSpec& spec, const QLineEdit* box);
    void connectHandlers();
    void connectCommandButtons();
    void keepTypedTextAsTyped();

    // The controls by what they mean (their object names are the original program's).
    trace::TracePane* sendLog() const;
    trace::TracePane* receiveLog() const;
    QStatusBar* statusLine() const;

    WindowPlatform platform_;
    std::unique_ptr<Ui::TForm1> ui_;
    // Drives the repeat test ("Timer1").
    QTimer* repeatTimer_;
    std::unique_ptr<EditBoxHints> hints_;
    StatusAnnouncer* statusAnnouncer_ = nullptr;  // a child of the status line
    // Declared before the link, which posts through it.
    platform::NotificationReceiver notifications_;
    kxlink::SerialLink link_;
    std::int32_t TestCount = 0;
    // Every change of the detected ports goes to the port box and to the transcript's reopen.
    std::unique_ptr<PortChangeFanOut> detectedPorts_;
    std::unique_ptr<PortList> portList_;
    // The session's record, its capture and the reopen (session/session.h); then what the
    // window shows of it (transcript_session.h), which goes first.
    std::unique_ptr<session::Session> session_;
    std::unique_ptr<TranscriptSession> transcript_;
    // Where the receive log keeps the hand-off being recorded (reused, to spare an allocation
    // per hand-off).
    std::vector<transcript::SharedBytes> kept_;
};

}  // namespace shell
