#include "platform/net/net_probe.h"

#include "platform/net/net_socket.h"

namespace platform {

bool netPortAnswers(const NetPortAddress& address, std::chrono::milliseconds bound) {
    return net::Socket::connect(address, std::chrono::steady_clock::now() + bound).ok();
}

}  // namespace platform
