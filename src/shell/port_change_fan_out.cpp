/*
 * Takes the source's single subscription and relays each change.
 */
#include "shell/port_change_fan_out.h"

namespace shell {

PortChangeFanOut::PortChangeFanOut(platform::PortEnumerator& source) : source_(source) {
    source_.subscribe([this] {
        if (first_) first_();
        for (const auto& listener : listeners_) listener();
    });
}

PortChangeFanOut::~PortChangeFanOut() {
    // The lambda captured this, so it must not outlive the object.
    source_.subscribe({});
}

}  // namespace shell
