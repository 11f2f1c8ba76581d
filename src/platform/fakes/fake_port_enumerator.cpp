/*
 * Builds the complete next list from ports() and publishes it in one go, so a replaced port is
 * never published as missing in between.
 */
#include "platform/fakes/fake_port_enumerator.h"

#include <algorithm>

namespace platform::fakes {

void FakePortEnumerator::plugIn(const DetectedPort& port) {
    std::vector<DetectedPort> next = ports();
    // A port whose path is already listed moves to the end.
    std::erase_if(next, [&](const DetectedPort& p) { return p.path == port.path; });
    next.push_back(port);
    publish(std::move(next));
}

void FakePortEnumerator::unplug(const QString& path) {
    std::vector<DetectedPort> next = ports();
    std::erase_if(next, [&](const DetectedPort& p) { return p.path == path; });
    publish(std::move(next));
}

}  // namespace platform::fakes
