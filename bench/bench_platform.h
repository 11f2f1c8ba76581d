// What the benches run the window with: the real device, events, threads and pauses, and
// boxes and a desktop shell that never block or open anything.
#pragma once

#include "platform/fakes/fake_boxes.h"
#include "platform/fakes/fakes.h"
#include "platform/manual_reset_event.h"
#include "platform/posix_serial_device.h"
#include "platform/sleep_pauser.h"
#include "platform/std_threads.h"
#include "shell/tform1.h"

struct BenchPlatform {
    shell::WindowPlatform window() { return {ports, events, threads, boxes, pauser, desktop}; }

    platform::PosixSerialPorts ports;
    platform::RealEventFactory events;
    platform::StdThreadStarter threads;
    platform::fakes::FakeBoxes boxes;
    platform::SleepPauser pauser;
    platform::fakes::FakeShell desktop;
};
