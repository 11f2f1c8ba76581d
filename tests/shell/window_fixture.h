// The real window, offscreen, with doubles for everything outside the process; the serial
// ports are the fake ones unless a test asks for the real ones.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "platform/fakes/fake_boxes.h"
#include "platform/fakes/fake_serial_device.h"
#include "platform/fakes/fakes.h"
#include "platform/posix_serial_device.h"
#include "shell/tform1.h"
#include "shell/trace_pane.h"
#include "ui_tform1.h"

namespace shell::testing {

struct WindowHarness {
    explicit WindowHarness(bool realPorts = false)
        : ports(realPorts ? static_cast<platform::SerialPorts&>(posixPorts)
                          : static_cast<platform::SerialPorts&>(fakePorts)) {
        form = std::make_unique<TForm1>(
            WindowPlatform{ports, events, threads, boxes, pauser, desktop});
        form->show();
        QApplication::setActiveWindow(form.get());
        (void)QTest::qWaitForWindowExposed(form.get());
    }
    ~WindowHarness() {
        form.reset();
        threads.joinAll();
    }

    Ui::TForm1& ui() { return form->controls(); }
    QString status() { return form->statusText(); }
    QString sendLog() { return ui().Memo1->text(); }
    QString receiveLog() { return ui().Memo2->text(); }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void openPort(const QString& name) {
        ui().ComboBox1->setCurrentText(name);
        click(ui().btnOpenCom);
    }

    platform::fakes::FakeSerialPorts fakePorts;
    platform::PosixSerialPorts posixPorts;
    platform::SerialPorts& ports;
    platform::fakes::FailingEventFactory events;
    platform::fakes::FakeThreadStarter threads;
    platform::fakes::FakeBoxes boxes;
    platform::fakes::RecordingPauser pauser;
    platform::fakes::FakeShell desktop;
    std::unique_ptr<TForm1> form;
};

class WindowTest : public ::testing::Test, public WindowHarness {};

}  // namespace shell::testing
