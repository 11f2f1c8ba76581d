// Whether a network port's server answers again: what "reopen when the adapter comes back"
// asks of a network port, which no port enumerator lists.
#pragma once

#include <chrono>

#include "platform/net/net_port_name.h"

namespace platform {

// Connects to the address and closes at once, within `bound`: true when a server accepted.
// Nothing is sent. The calling thread waits at most `bound` (a refusal answers at once).
bool netPortAnswers(const NetPortAddress& address, std::chrono::milliseconds bound);

}  // namespace platform
