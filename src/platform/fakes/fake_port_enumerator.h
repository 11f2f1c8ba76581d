// Ports that a test plugs in and pulls out. Unlike the real enumerators it tells its
// subscriber at once, on the calling thread, from inside plugIn(), unplug() and setPorts():
// for the subscriber that is what a timer or monitor event would be.
#pragma once

#include "platform/port_enumerator.h"

namespace platform::fakes {

class FakePortEnumerator : public PublishingPortEnumerator {
  public:
    void setPorts(std::vector<DetectedPort> ports) { publish(std::move(ports)); }
    // Adds the port, or replaces the one with its path.
    void plugIn(const DetectedPort& port);
    void unplug(const QString& path);
    bool subscribed() const { return hasSubscriber(); }
};

}  // namespace platform::fakes
