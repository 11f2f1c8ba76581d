// What the benches run the window with: the real device, events, threads, pauses and port
// list, and boxes and a desktop shell that never block or open anything. Build it after
// the application object (the port list runs in its event loop).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "platform/fakes/fake_boxes.h"
#include "platform/fakes/fakes.h"
#include "platform/manual_reset_event.h"
#include "platform/port_enumerator.h"
#include "platform/posix/posix_serial_device.h"
#include "platform/sleep_pauser.h"
#include "platform/std_threads.h"
#include "shell/tform1.h"
#include "trace/trace_pane.h"

struct BenchPlatform {
    shell::WindowPlatform window() {
        return {ports, events, threads, boxes, pauser, desktop, *detectedPorts};
    }

    platform::PosixSerialPorts ports;
    platform::RealEventFactory events;
    platform::StdThreadStarter threads;
    platform::fakes::FakeBoxes boxes;
    platform::SleepPauser pauser;
    platform::fakes::FakeDesktopServices desktop;
    std::unique_ptr<platform::PortEnumerator> detectedPorts = platform::systemPortEnumerator();
};

// The window's controls a bench drives, found by their object names.
struct BenchControls {
    explicit BenchControls(QWidget& form)
        : ComboBox1(form.findChild<QComboBox*>("ComboBox1")),
          btnOpenCom(form.findChild<QPushButton*>("btnOpenCom")),
          BitBtn3(form.findChild<QPushButton*>("BitBtn3")),
          BitBtn6(form.findChild<QPushButton*>("BitBtn6")),
          Edit4(form.findChild<QLineEdit*>("Edit4")),
          Memo2(form.findChild<trace::TracePane*>("Memo2")),
          StatusBar1(form.findChild<QStatusBar*>("StatusBar1")) {}
    QComboBox* ComboBox1;
    QPushButton* btnOpenCom;
    QPushButton* BitBtn3;
    QPushButton* BitBtn6;
    QLineEdit* Edit4;
    trace::TracePane* Memo2;
    QStatusBar* StatusBar1;
};
