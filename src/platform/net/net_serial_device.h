// A serial port on another machine, behind a telnet server with RFC 2217 (`rfc2217://`) or a
// raw TCP server (`tcp://`), as the SerialDevice contract has it.
//
// Principles. One mutex guards everything the calls share: the socket's send and receive
// (always non-blocking), the telnet decoder, the local queue of the line's bytes, the bytes
// waiting to go out and the server's latest answers. No call waits while it holds it: every
// wait is a Socket::wait() on the socket and the device's wakes, so release() reaches every
// waiter at once. Whoever finds the socket readable pumps it: what arrives is decoded, the
// line's bytes queued (up to a bound; TCP's own flow control holds the server back beyond it),
// options answered, COM-PORT-OPTION answers recorded and the thread awaiting them woken
// (answerWake_). A waitEvent() that another thread's pump left with queued bytes is woken too.
//
// Settings, DTR and the first look at the settings are requests the server answers; each waits
// for its answers with a bound and compares what the server kept with what was asked. A purge
// does not wait: what has arrived by then (queued, or still in the socket) is dropped and the
// server asked to purge its own buffers (PURGE-DATA); what arrives later is kept, as bytes
// that were in a UART's FIFO at a purge may be.
//
// The server closing the connection, a reset or a failed keep-alive is a hang-up: read() fails
// with HungUp once the queue is empty, with the reason, as an unplugged adapter does.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_call_gate.h"
#include "platform/net/net_port_name.h"
#include "platform/net/net_socket.h"
#include "platform/net/rfc2217.h"
#include "platform/net/telnet_codec.h"
#include "platform/serial_device.h"

namespace platform {

// The bounds of a network port; tests shorten them.
struct NetPortOptions {
    std::chrono::milliseconds connectBound{5000};      // resolve and connect
    std::chrono::milliseconds negotiationBound{2000};  // the telnet options, rfc2217:// only
    std::chrono::milliseconds settingsBound{1000};     // the four settings' answers
    std::chrono::milliseconds controlBound{250};       // DTR's answer
    // How long an open watches for a server that closes at once (ser2net's refusal of a client
    // beyond max-connections: a line of text, then the close): the whole time for tcp://, for
    // rfc2217:// until the server's first COM-PORT-OPTION block (at once from ser2net).
    std::chrono::milliseconds closeAtOnceWindow{25};
    std::size_t queueLimit = std::size_t{1} << 20;  // the line's bytes held locally
    std::size_t socketBufferBytes = 0;              // the send buffer; 0: the system's
    // Each byte sent at once (TCP_NODELAY). Off only where a test fills the line: a receiver
    // that packs many one-byte segments finds room again and again for a long while.
    bool noDelay = true;
};

class NetSerialDevice final : public SerialDevice {
  public:
    // Connects and, for rfc2217://, negotiates; a failure's message starts with the URL and
    // ends with what to do.
    static Result<std::shared_ptr<NetSerialDevice>> open(const NetPortAddress& address,
                                                         const NetPortOptions& options);
    ~NetSerialDevice() override;
    NetSerialDevice(const NetSerialDevice&) = delete;
    NetSerialDevice& operator=(const NetSerialDevice&) = delete;

    // setTimeouts, setQueueSizes: as the POSIX device (reads at once, writes without a bound).
    // lineSettings: the server's four, asked with value 0; NotSupported for tcp://.
    // setLineSettings: the four sent together, all four answers awaited within settingsBound;
    // a value the server kept other than the one asked, or no answer, fails naming the option,
    // the value asked and the one kept. tcp:// has no settings: succeeds without sending.
    // raiseDtr: SET-CONTROL, confirmed within controlBound; NotSupported when not confirmed
    // and for tcp://.
    Status setTimeouts(const CommTimeouts& timeouts) override;
    Status setQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) override;
    Result<LineSettings> lineSettings() override;
    Status setLineSettings(const LineSettings& settings) override;
    Status setEventMask(std::uint32_t mask) override;
    Result<std::uint32_t> waitEvent() override;
    Result<std::uint32_t> clearErrors() override;
    Status purge(std::uint32_t flags) override;
    Status raiseDtr() override;
    Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override;
    Result<WriteOutcome> writeByte(std::uint8_t value) override;
    Status completeWrite(std::chrono::milliseconds bound) override;
    void release() override;

    const NetPortAddress& address() const { return address_; }

  private:
    struct Wakes {
        std::unique_ptr<net::Wake> event;    // mask changes, purges, queued input, release
        std::unique_ptr<net::Wake> answer;   // a COM-PORT-OPTION answer recorded, a hang-up
        std::unique_ptr<net::Wake> release;  // only release(); never drained
    };
    NetSerialDevice(NetPortAddress address, const NetPortOptions& options,
                    std::unique_ptr<net::Socket> socket, Wakes wakes);
    using Answers = std::array<std::optional<std::uint32_t>, 13>;

    Status negotiate();
    // Fails (closedAtOnce) when the server closes within `window`; `untilComPortBlock`: the
    // watch ends early once the server sent a COM-PORT-OPTION block.
    Status watchForCloseAtOnce(std::chrono::milliseconds window, bool untilComPortBlock);
    Error closedAtOnce();
    // The answers to `commands`, as many as came within `bound`.
    Result<Answers> request(const std::vector<std::uint8_t>& bytes,
                            std::initializer_list<rfc2217::Command> commands,
                            std::chrono::milliseconds bound);

    // Under mutex_. `byWaiter`: called by waitEvent(), which needs no word of what it queued.
    void pumpLocked(bool byWaiter = false);
    void takeLocked(const std::uint8_t* bytes, std::size_t size);
    void queueLocked(const std::uint8_t* bytes, std::size_t size);
    void handleLocked(const telnet::Event& event);
    void flushLocked();
    void hangUpLocked(Error why);
    std::size_t queuedLocked() const { return queue_.size() - queueHead_; }

    Error failure(ErrorKind kind, const std::string& what) const;
    bool rfc2217() const { return address_.scheme == NetScheme::Rfc2217; }

    const NetPortAddress address_;
    const NetPortOptions options_;
    std::unique_ptr<net::Socket> socket_;
    Wakes wakes_;

    DeviceCallGate gate_;
    std::mutex mutex_;
    std::uint32_t eventMask_ = 0;
    std::uint64_t wakeGeneration_ = 0;
    std::optional<Error> hangUp_;

    telnet::Decoder decoder_;
    std::optional<telnet::Negotiation> negotiation_;
    std::vector<std::uint8_t> decoded_;
    std::vector<telnet::Event> events_;
    std::vector<std::uint8_t> queue_;
    std::size_t queueHead_ = 0;
    std::vector<std::uint8_t> out_;
    std::uint64_t sentTotal_ = 0;
    struct PendingByte {
        std::uint64_t start = 0;  // where its bytes begin in everything ever queued to send
        std::size_t length = 0;
    };
    std::optional<PendingByte> pendingByte_;
    Answers answers_{};
    std::uint64_t comPortBlocks_ = 0;  // COM-PORT-OPTION blocks the server sent

    std::mutex requestMutex_;  // one request awaiting its answers at a time
};

}  // namespace platform
