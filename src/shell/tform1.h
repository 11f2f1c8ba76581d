// The main window: the settings group, the command buttons and their edit boxes, the two
// trace panes, the status line and the maker's buttons. Its handlers hold the program's
// logic; the link and the commands do the work behind them.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "commands/command_port.h"
#include "commands/command_table.h"
#include "link/link_view.h"
#include "link/serial_link.h"
#include "platform/boxes.h"
#include "platform/desktop_services.h"
#include "platform/port_enumerator.h"
#include "platform/qt/qt_notification_post.h"

class QStatusBar;

namespace Ui {
class TForm1;
}

namespace trace {
class TracePane;
}

namespace shell {

class PortList;

// The platform pieces the window works with: real ones in the program, doubles in tests.
struct WindowPlatform {
    platform::SerialPorts& ports;
    platform::EventFactory& events;
    platform::ThreadStarter& threads;
    platform::Boxes& boxes;
    platform::Pauser& pauser;
    platform::DesktopServices& desktop;
    platform::PortEnumerator& detectedPorts;  // listed in the port box after its own items
};

// The window caption: fixed text, then the maker's company and web host.
QString windowCaption(const QString& company, const QString& webAddress);

class TForm1 : public QWidget, public kxlink::LinkView, public commands::CommandPort {
    Q_OBJECT
  public:
    explicit TForm1(WindowPlatform platform, QWidget* parent = nullptr);
    ~TForm1() override;

    // SendByte: writes one byte through the link and traces it.
    void SendByte(std::uint8_t value);

    // kxlink::LinkView
    void setStatus(const QString& text) override;
    void appendSent(std::uint8_t value) override;
    void appendReceived(const std::uint8_t* data, std::size_t n) override;
    void clearReceiveLog() override;
    void setOpenButtonEnabled(bool enabled) override;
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
    struct EditBox {
        QLineEdit* edit;
        QString placeholder;
    };
    void WMCommNotify(std::uintptr_t source);
    void EditEnter(const EditBox& box);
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
    std::array<EditBox, 6> editBoxes_{};
    // Declared before the link, which posts through it.
    platform::NotificationReceiver notifications_;
    kxlink::SerialLink link_;
    std::int32_t TestCount = 0;
    std::unique_ptr<PortList> portList_;
};

}  // namespace shell
