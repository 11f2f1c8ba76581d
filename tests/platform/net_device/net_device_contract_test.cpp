// The device contract (contract/serial_device_contract.h) on a network port: the far end is a
// telnet server with RFC 2217 in the test's own process (fake_telnet_server.h).
#ifndef _WIN32
#include <dirent.h>
#endif

#include <memory>
#include <thread>

#include "contract/serial_device_contract.h"
#include "fake_telnet_server.h"
#include "platform/net/net_serial_ports.h"
#include "platform/net/telnet_codec.h"

namespace {

using namespace std::chrono_literals;

class ServerFarEnd final : public contract::FarEnd {
  public:
    explicit ServerFarEnd(std::shared_ptr<nettest::FakeTelnetServer> server)
        : server_(std::move(server)) {}

    bool write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds) override {
        std::vector<std::uint8_t> escaped;
        for (const auto b : bytes) platform::telnet::appendData(escaped, b);
        server_->send(escaped);
        return true;
    }
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds bound) override {
        server_->setReadNothing(false);
        return server_->take(count, bound);
    }
    void hangUp() override { server_->closeClient(); }
    std::vector<std::uint8_t> stopTaking() override {
        server_->setReadNothing(true);
        // What the server read before it stopped is the line's, in order, before the rest.
        std::this_thread::sleep_for(30ms);
        return server_->untaken();
    }

  private:
    std::shared_ptr<nettest::FakeTelnetServer> server_;
};

contract::PortUnderTest openNetPort() {
    nettest::ServerBehaviour behaviour;
    behaviour.smallWindow = true;
    auto server = std::make_shared<nettest::FakeTelnetServer>(behaviour);
    platform::NetPortOptions options;
    options.socketBufferBytes = 4096;
    // Without it, filling the line takes the receiver's packing of one-byte segments seconds.
    options.noDelay = false;
    auto opened = platform::NetSerialPorts(options).open(server->url());
    if (!opened) {
        ADD_FAILURE() << "open: " << opened.error().message;
        return {};
    }
    return {server, opened.value(), std::make_unique<ServerFarEnd>(server), server->url()};
}

#ifndef _WIN32
int openFdCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}
#endif

using contract::SerialDeviceContract;

INSTANTIATE_TEST_SUITE_P(Net, SerialDeviceContract,
                         ::testing::Values(contract::ContractBackend{
                             .name = "Rfc2217",
                             .open = openNetPort,
                             .bulkBytes = 256 << 10,
#ifndef _WIN32
                             .heldResources = openFdCount,
#else
                             .heldResources = {},
#endif
                             .blockedProbe = {},
                             .fullLineChecks = 3,
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
