// The contract of serial_device.h as one suite that every backend runs against a port of its
// own: `SerialDeviceContract`, a value-parametrised GoogleTest suite. A backend's tests
// instantiate it with a factory that opens a port and hands over the line's far end:
//
//     INSTANTIATE_TEST_SUITE_P(Pty, SerialDeviceContract,
//                              ::testing::Values(contract::ContractBackend{"pty", openPtyPort}));
//
// and link the `kx_device_contract` library (tests/CMakeLists.txt). What a backend does beyond
// the contract (how it opens, its settings in the OS, its own errors) stays in its own tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/serial_device.h"

namespace contract {

// The other end of the line the port under test is on.
class FarEnd {
  public:
    virtual ~FarEnd() = default;
    // Writes every byte into the line towards the port; false when not all were taken in
    // `bound`.
    virtual bool write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds bound) = 0;
    // What the port wrote, up to `count` bytes, waiting at most `bound` for them. Takes what
    // the port writes again after stopTaking().
    virtual std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds bound) = 0;
    // Goes away: the port sees the line hang up.
    virtual void hangUp() = 0;
    // Takes nothing more of what the port writes until read() is called, so that the port's
    // writes soon stay pending. Answers the bytes the line holds towards the far end already,
    // which read() gives before the port's own.
    virtual std::vector<std::uint8_t> stopTaking() = 0;
};

struct PortUnderTest {
    // Whatever else the port needs while it lives (a lock folder, a server): let go last.
    std::shared_ptr<void> keep;
    std::shared_ptr<platform::SerialDevice> device;
    std::unique_ptr<FarEnd> farEnd;
    // What the device's messages start with ("<name>: "); empty: not checked.
    std::string name;
};

struct ContractBackend {
    // The instance's name in test names (letters and digits).
    std::string name;
    // Opens a fresh port on a line of its own; the test fails when it answers no device.
    std::function<PortUnderTest()> open;
    // Bytes the bulk transfer carries (a slow line may ask for fewer).
    std::size_t bulkBytes = 256 << 10;
    // OS resources the process holds now (descriptors, handles), to show that a release gives
    // back what the open took; empty: not checked.
    std::function<int()> heldResources;
    // Called on the thread about to block in a call: answers a probe that the test polls until
    // that thread is blocked inside. Empty: the test waits a moment instead, which only makes
    // it likelier that the call is inside (nothing depends on it being so).
    std::function<std::function<bool()>()> blockedProbe;
    // How many pending bytes in a row must stay pending for a while before the line counts as
    // full: a TCP receiver that packs what it holds finds room again now and then, until it
    // holds all it can.
    int fullLineChecks = 1;
};

void PrintTo(const ContractBackend& backend, std::ostream* out);

class SerialDeviceContract : public ::testing::TestWithParam<ContractBackend> {
  protected:
    void SetUp() override;
    void TearDown() override;

    platform::SerialDevice& device() { return *port_.device; }
    FarEnd& farEnd() { return *port_.farEnd; }
    const std::string& name() const { return port_.name; }

    // Runs `call` on a thread of its own and answers once it is blocked inside (see
    // blockedProbe).
    template <typename T>
    std::future<T> startBlocking(std::function<T()> call);
    // The call's answer; when it does not return, hangs the line up and releases the device
    // (either must wake it), so that the test fails instead of hanging.
    template <typename T>
    std::optional<T> finish(std::future<T>& call, std::chrono::milliseconds bound);
    // Reads `count` bytes the way the link does: wait, ask how much, read that much.
    std::vector<std::uint8_t> receive(std::size_t count);
    // Makes the far end take nothing and writes until a byte stays pending; `taken` gets the
    // bytes the far end will read first, in order.
    bool fillTheLine(std::vector<std::uint8_t>* taken = nullptr);

    // The port under test; a test may swap another in.
    PortUnderTest port_;

  private:
    void awaitBlocked(const std::function<bool()>& probe);
};

template <typename T>
std::future<T> SerialDeviceContract::startBlocking(std::function<T()> call) {
    std::promise<std::function<bool()>> probe;
    auto probed = probe.get_future();
    const auto& makeProbe = GetParam().blockedProbe;
    auto future = std::async(std::launch::async, [&makeProbe, &probe, call = std::move(call)] {
        probe.set_value(makeProbe ? makeProbe() : std::function<bool()>());
        return call();
    });
    awaitBlocked(probed.get());
    return future;
}

template <typename T>
std::optional<T> SerialDeviceContract::finish(std::future<T>& call,
                                              std::chrono::milliseconds bound) {
    if (call.wait_for(bound) == std::future_status::ready) return call.get();
    ADD_FAILURE() << "the call did not return";
    farEnd().hangUp();
    device().release();
    call.wait();
    return std::nullopt;
}

}  // namespace contract
