/*
 * Publishes a first scan before the constructor returns, then one for each tick of a timer that
 * ends with the object.
 */
#include "platform/posix/polling_port_enumerator.h"

namespace platform {

PollingPortEnumerator::PollingPortEnumerator(Scan scan, std::chrono::milliseconds interval)
    : scan_(std::move(scan)) {
    publish(scan_());
    QObject::connect(&timer_, &QTimer::timeout, [this] { publish(scan_()); });
    timer_.start(interval);
}

}  // namespace platform
