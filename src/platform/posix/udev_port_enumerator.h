// The serial ports as udev lists them, kept current by udev's monitor: every add, remove or
// change of a terminal that udev announces leads to a fresh listing. The monitor's socket
// is watched by a QSocketNotifier, so all of it runs in the event loop of the creating
// thread (threading as in port_enumerator.h); no thread of its own.
#pragma once

#include <QSocketNotifier>
#include <memory>

#include "platform/port_enumerator.h"
#include "platform/result.h"

struct udev;
struct udev_monitor;

namespace platform {

class UdevPortEnumerator : public PublishingPortEnumerator {
  public:
    // Connects to udev, starts monitoring the `tty` subsystem and lists the ports. An error
    // (OsFailure) when libudev or its monitor cannot be set up.
    static Result<std::unique_ptr<UdevPortEnumerator>> create();
    ~UdevPortEnumerator() override;

  private:
    struct UdevDeleter {
        void operator()(udev* handle) const;
    };
    struct MonitorDeleter {
        void operator()(udev_monitor* handle) const;
    };

    UdevPortEnumerator(std::unique_ptr<udev, UdevDeleter> context,
                       std::unique_ptr<udev_monitor, MonitorDeleter> monitor);
    std::vector<DetectedPort> scan() const;
    void onMonitorReadable();

    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, MonitorDeleter> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;  // last: gone before the monitor it watches
};

}  // namespace platform
