#include "contract/pty_far_end.h"

namespace contract {

PtyFarEnd::PtyFarEnd() = default;

bool PtyFarEnd::write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds bound) {
    return pty_.writeFromPeer(bytes, bound);
}

std::vector<std::uint8_t> PtyFarEnd::read(std::size_t count, std::chrono::milliseconds bound) {
    return pty_.readAtPeer(count, bound);
}

void PtyFarEnd::hangUp() {
    pty_.closeMaster();
}

std::vector<std::uint8_t> PtyFarEnd::stopTaking() {
#ifdef _WIN32
    // What a port's writes fill byte by byte on Linux takes Wine a second per thousand: the
    // broker fills the line first.
    return std::vector<std::uint8_t>(pty_.fillTowardsPeer(), 0x55);
#else
    // The master reads nothing until asked: the line fills with the port's own bytes.
    return {};
#endif
}

}  // namespace contract
