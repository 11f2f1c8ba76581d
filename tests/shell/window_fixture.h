// The real window, offscreen, with doubles for everything outside the process; the serial
// ports are the fake ones unless a test asks for the real ones.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <ostream>

#include "platform/fakes/fake_boxes.h"
#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_port_enumerator.h"
#include "platform/fakes/fake_serial_device.h"
#include "platform/fakes/fakes.h"
#include "platform/system_serial_ports.h"
#include "shell/tform1.h"
#include "shell/url_label.h"
#include "trace/trace_pane.h"

// Failures show texts as text, not as their UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace shell::testing {

// The window's controls, found by their object names as a user's tools would find them.
struct WindowControls {
    // Looks up every control once by object name. The pointers are borrowed from the form and
    // dangle when it is destroyed, so this object must not be used after the form is gone.
    explicit WindowControls(QWidget& form);

    QGroupBox* GroupBox1;
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5;
    QPushButton *btnOpenCom, *BitBtn3, *btnReceiveData;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn4, *BitBtn5, *BitBtn6, *BitBtn7, *BitBtn8, *BitBtn9,
        *BitBtn10, *BitBtn11, *BitBtn12, *BitBtn13, *BitBtn14, *BitBtn15, *BitBtn16;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
    trace::TracePane *Memo1, *Memo2;
    QStatusBar* StatusBar1;
    QLabel* Label8;
    UrlLabel* RzURLLabel1;
    QTimer* Timer1;
};

// A child of `form` by name; fails the test at once when there is none of that type.
template <typename T>
T* control(QWidget& form, const char* name) {
    // The search goes through all levels below the form and matches the type as well as the name:
    // a QLabel called "BitBtn1" would count as missing.
    auto* found = form.findChild<T*>(QString::fromLatin1(name));
    // The failure is recorded without leaving the function, so the null pointer is returned and
    // the remaining controls are still looked up.
    if (!found) ADD_FAILURE() << "no control " << name;
    return found;
}

inline WindowControls::WindowControls(QWidget& form)
    : GroupBox1(control<QGroupBox>(form, "GroupBox1")),
      ComboBox1(control<QComboBox>(form, "ComboBox1")),
      ComboBox2(control<QComboBox>(form, "ComboBox2")),
      ComboBox3(control<QComboBox>(form, "ComboBox3")),
      ComboBox4(control<QComboBox>(form, "ComboBox4")),
      ComboBox5(control<QComboBox>(form, "ComboBox5")),
      btnOpenCom(control<QPushButton>(form, "btnOpenCom")),
      BitBtn3(control<QPushButton>(form, "BitBtn3")),
      btnReceiveData(control<QPushButton>(form, "btnReceiveData")),
      BitBtn1(control<QPushButton>(form, "BitBtn1")),
      BitBtn2(control<QPushButton>(form, "BitBtn2")),
      BitBtn4(control<QPushButton>(form, "BitBtn4")),
      BitBtn5(control<QPushButton>(form, "BitBtn5")),
      BitBtn6(control<QPushButton>(form, "BitBtn6")),
      BitBtn7(control<QPushButton>(form, "BitBtn7")),
      BitBtn8(control<QPushButton>(form, "BitBtn8")),
      BitBtn9(control<QPushButton>(form, "BitBtn9")),
      BitBtn10(control<QPushButton>(form, "BitBtn10")),
      BitBtn11(control<QPushButton>(form, "BitBtn11")),
      BitBtn12(control<QPushButton>(form, "BitBtn12")),
      BitBtn13(control<QPushButton>(form, "BitBtn13")),
      BitBtn14(control<QPushButton>(form, "BitBtn14")),
      BitBtn15(control<QPushButton>(form, "BitBtn15")),
      BitBtn16(control<QPushButton>(form, "BitBtn16")),
      Edit1(control<QLineEdit>(form, "Edit1")),
      Edit2(control<QLineEdit>(form, "Edit2")),
      Edit3(control<QLineEdit>(form, "Edit3")),
      Edit4(control<QLineEdit>(form, "Edit4")),
      Edit5(control<QLineEdit>(form, "Edit5")),
      Edit6(control<QLineEdit>(form, "Edit6")),
      Memo1(control<trace::TracePane>(form, "Memo1")),
      Memo2(control<trace::TracePane>(form, "Memo2")),
      StatusBar1(control<QStatusBar>(form, "StatusBar1")),
      Label8(control<QLabel>(form, "Label8")),
      RzURLLabel1(control<UrlLabel>(form, "RzURLLabel1")),
      Timer1(control<QTimer>(form, "Timer1")) {}

// Holds the doubles and the window built on them. It has no gtest base of its own: a fixture adds
// it beside ::testing::Test and picks the ports by the constructor argument.
struct WindowHarness {
    // `ports` can bind here because fakePorts and systemPorts are declared before it and so
    // already exist. The casts give both branches the same reference type.
    explicit WindowHarness(bool realPorts = false)
        : ports(realPorts ? static_cast<platform::SerialPorts&>(*systemPorts)
                          : static_cast<platform::SerialPorts&>(fakePorts)) {
        // Built in the constructor's body, when every double handed to it has been constructed.
        form = std::make_unique<TForm1>(
            WindowPlatform{ports, events, threads, boxes, pauser, desktop, detectedPorts, clock});
        // The lookup runs once, before show(), so it finds only the children that exist when
        // TForm1's constructor returns.
        controls = std::make_unique<WindowControls>(*form);
        form->show();
        // Key shortcuts such as Ctrl+T need an active window, so the tests do not leave activation
        // to the platform.
        QApplication::setActiveWindow(form.get());
        (void)QTest::qWaitForWindowExposed(form.get());
    }
    // The controls go first because they point into the form. The threads are joined after the
    // form is gone but while the doubles, as members, still exist, since a thread may use them
    // until it ends.
    ~WindowHarness() {
        controls.reset();
        form.reset();
        threads.joinAll();
    }

    WindowControls& ui() { return *controls; }
    // The status bar's temporary message; empty when none is showing.
    QString status() { return ui().StatusBar1->currentMessage(); }
    QString sendLog() { return ui().Memo1->text(); }
    QString receiveLog() { return ui().Memo2->text(); }
    // Sends a mouse press and release rather than calling the slot, so a disabled button ignores
    // it as it would for a user.
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Only the port name is set. The other settings stay as the controls hold them, so a test that
    // wants another rate or byte size sets ComboBox2 or ComboBox3 before the call.
    void openPort(const QString& name) {
        ui().ComboBox1->setCurrentText(name);
        click(ui().btnOpenCom);
    }
    // Whether the link counts the port as open, as the close button tells it.
    bool portOpenByClose() {
        // Not a pure query: the close button is really pressed, so a port that was open is closed
        // by asking. Only the status message is put back afterwards.
        const QString before = status();
        click(ui().BitBtn3);
        // Closing with nothing open answers "Port is not Open!"; whatever else the status says
        // counts as open.
        const bool open = status() != "Port is not Open!";
        ui().StatusBar1->showMessage(before);
        return open;
    }

    platform::fakes::FakeSerialPorts fakePorts;
    // Made even when the window uses the fakes. Tests also open a device through it beside the
    // window, to hold a port or to see that it is free.
    std::unique_ptr<platform::SerialPorts> systemPorts = platform::systemSerialPorts();
    platform::SerialPorts& ports;
    // Keeps the events it created, so that a test can count how often each one was released.
    platform::fakes::FailingEventFactory events;
    // Tests call joinAll() when the watcher must have ended before they count descriptors or
    // notices.
    platform::fakes::FakeThreadStarter threads;
    platform::fakes::FakeBoxes boxes;
    platform::fakes::RecordingPauser pauser;
    platform::fakes::FakeDesktopServices desktop;
    // Separate from fakePorts: plugging in and out happens here, while opens are recorded there.
    platform::fakes::FakePortEnumerator detectedPorts;
    // Moved by the tests: advancing it 12 ms between a click and the reply makes the transcript
    // show "+12 ms".
    platform::fakes::FakeClock clock;
    // Declared after the doubles, so that it is destroyed before them even if the constructor
    // throws halfway.
    std::unique_ptr<TForm1> form;
    std::unique_ptr<WindowControls> controls;
};

// The fixture for tests on fake ports, which are the harness's default.
class WindowTest : public ::testing::Test, public WindowHarness {};

}  // namespace shell::testing
