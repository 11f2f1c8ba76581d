// The far end of a pseudo-terminal line for the device contract (support/pty_pair.h): on Linux
// the pty's master, under Wine the pty broker's.
#pragma once

#include <memory>

#include "contract/serial_device_contract.h"
#include "support/pty_pair.h"

namespace contract {

class PtyFarEnd final : public FarEnd {
  public:
    // Makes a pty; throws std::runtime_error when none can be made.
    PtyFarEnd();

    // The port the device under test opens.
    const std::string& portName() const { return pty_.slavePath(); }
    testsupport::PtyPair& pty() { return pty_; }

    bool write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds bound) override;
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds bound) override;
    void hangUp() override;
    std::vector<std::uint8_t> stopTaking() override;

  private:
    testsupport::PtyPair pty_;
};

}  // namespace contract
