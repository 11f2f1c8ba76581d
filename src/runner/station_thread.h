// One station on a thread of its own: its own serial link (the link's "UI thread" is this
// thread, with its own event loop), its plan run by a StationRun, its events posted to the
// run's reports. The port is opened, locked and released as the window does it; a failure
// the window would show in a box ends the station with the box's text and reason instead.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "link/serial_link.h"
#include "platform/serial_device.h"
#include "runner/plan.h"
#include "runner/report_writer.h"
#include "runner/run_event.h"
#include "runner/station_run.h"

namespace runner {

// The serial ports a station opens through: the program's main picks the backends (the
// system's, the network's) as the window's main does. Each station gets its own.
using PortsFactory = std::function<std::unique_ptr<platform::SerialPorts>()>;

struct StationConfig {
    StationIdentity who;
    Plan plan;
    kxlink::PortRequest request;
    bool failFast = false;
    // Where the station's transcript is captured (as <station>.log), or empty for nowhere.
    QString transcripts;
};

class StationWorker;

// A std::thread, which Qt adopts with an event loop of its own: its end is a join that
// ThreadSanitizer sees (a QThread's wait() is not, in an uninstrumented Qt).
class StationThread {
  public:
    // `done` is called on this station's thread, once, with its result, after the port was
    // given back.
    StationThread(StationConfig config, PortsFactory ports, Reports& reports,
                  std::function<void(StationResult)> done);
    // Interrupts and waits.
    ~StationThread();
    StationThread(const StationThread&) = delete;
    StationThread& operator=(const StationThread&) = delete;

    void start();
    // Until the thread has ended.
    void wait();
    // Stops the station at its next event: the port is released and its result is
    // Interrupted. Any thread; before the thread has started too.
    void interrupt();

  private:
    void run();

    StationConfig config_;
    PortsFactory ports_;
    Reports& reports_;
    std::function<void(StationResult)> done_;
    std::mutex mutex_;
    StationWorker* worker_ = nullptr;  // while run() runs; guarded by mutex_
    std::atomic<bool> interrupted_{false};
    std::thread thread_;
};

}  // namespace runner
