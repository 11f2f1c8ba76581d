// An enumerator for systems that announce no hot-plug: it scans again on a timer and
// reports only when the list differs.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/port_enumerator.h"

namespace platform {

class PollingPortEnumerator : public PublishingPortEnumerator {
  public:
    using Scan = std::function<std::vector<DetectedPort>()>;

    // Scans once now and then every `interval` from the event loop of the creating thread
    // (threading as in port_enumerator.h). `scan` runs on that thread, so it must be quick.
    PollingPortEnumerator(Scan scan, std::chrono::milliseconds interval);

  private:
    Scan scan_;
    QTimer timer_;
};

}  // namespace platform
