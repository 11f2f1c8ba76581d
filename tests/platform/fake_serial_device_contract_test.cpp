// The fake device keeps the contract the real ones keep, so that what the link's tests learn
// from it holds on a real port too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "contract/serial_device_contract.h"
#include "platform/fakes/fake_serial_device.h"

namespace {

using contract::SerialDeviceContract;
using platform::fakes::FakeSerialDevice;

// The test's side of the fake: what it delivers, what the device wrote, its hang-up.
class FakeFarEnd final : public contract::FarEnd {
  public:
    explicit FakeFarEnd(std::shared_ptr<FakeSerialDevice> device) : device_(std::move(device)) {}

    bool write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds) override {
        device_->deliver(bytes);
        return true;
    }

    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds bound) override {
        device_->holdWrites(false);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::vector<std::uint8_t> written = device_->written();
        while (written.size() < taken_ + count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            written = device_->written();
        }
        const std::size_t end = std::min(written.size(), taken_ + count);
        std::vector<std::uint8_t> got(written.begin() + static_cast<std::ptrdiff_t>(taken_),
                                      written.begin() + static_cast<std::ptrdiff_t>(end));
        taken_ = end;
        return got;
    }

    void hangUp() override { device_->hangUp(); }

    std::vector<std::uint8_t> stopTaking() override {
        device_->holdWrites(true);
        return {};
    }

  private:
    std::shared_ptr<FakeSerialDevice> device_;
    std::size_t taken_ = 0;  // bytes of written() that read() gave already
};

contract::PortUnderTest openFakePort() {
    auto device = std::make_shared<FakeSerialDevice>();
    return {nullptr, device, std::make_unique<FakeFarEnd>(device), ""};
}

INSTANTIATE_TEST_SUITE_P(Fake, SerialDeviceContract,
                         ::testing::Values(contract::ContractBackend{
                             .name = "Fake",
                             .open = openFakePort,
                             .bulkBytes = 256 << 10,
                             .heldResources = {},  // it holds none
                             .blockedProbe = {},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
