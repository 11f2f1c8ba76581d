// The telnet side of a network port, pure: no socket, no clock, no system call, so that the
// POSIX and the Winsock device share every byte of it and tests can feed it anything.
//
// The stream from a telnet server mixes the line's bytes with commands: IAC (0xFF) starts a
// command, IAC IAC is a 0xFF of data, IAC WILL/WONT/DO/DONT <option> negotiate options and
// IAC SB <option> ... IAC SE carries an option's parameters (RFC 854, 855). The decoder keeps
// its state between feeds, so a command split across two reads decodes as if it had come
// whole. Nothing a server sends grows the decoder without bound: a parameter block longer
// than kMaxSubnegotiation keeps its first bytes and is marked truncated, the rest is dropped.
//
// The negotiation follows RFC 1143's rules for a side that only ever asks to enable options:
// it answers a request only when the option's state changes, and refuses each unwanted option
// once, so no server can make it loop or answer without end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::telnet {

inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// What a server sent besides data.
struct Event {
    enum class Kind : std::uint8_t { Negotiation, Subnegotiation };
    Kind kind = Kind::Negotiation;
    std::uint8_t verb = 0;  // kWill, kWont, kDo, kDont (Negotiation only)
    std::uint8_t option = 0;
    std::vector<std::uint8_t> payload;  // after the option byte, IAC IAC undone (Subnegotiation)
    bool truncated = false;             // the payload was longer than kMaxSubnegotiation
    std::size_t at = 0;                 // data.size() when it came: what came before it
};

class Decoder {
  public:
    static constexpr std::size_t kMaxSubnegotiation = 64;

    // Decodes `size` bytes: the line's bytes are appended to `data`, everything else to
    // `events`, in the order they came. At most size / 2 events per call.
    void feed(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& data,
              std::vector<Event>& events);

  private:
    // One byte; true when it must be read again in the state it left.
    bool step(std::uint8_t b, std::vector<std::uint8_t>& data, std::vector<Event>& events);
    // step() inside IAC SB ... IAC SE.
    bool stepInBlock(std::uint8_t b, std::vector<std::uint8_t>& data, std::vector<Event>& events);

    enum class State : std::uint8_t { Data, Iac, Verb, SbOption, Sb, SbIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Event sub_;
};

// Appends `value` to `out` as data: 0xFF doubled.
void appendData(std::vector<std::uint8_t>& out, std::uint8_t value);
// IAC <verb> <option>.
void appendCommand(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// IAC SB <option> <payload, IAC doubled> IAC SE.
void appendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                          const std::vector<std::uint8_t>& payload);

// One side's view of every option: this end's (WILL/WONT) and the server's (DO/DONT).
class Negotiation {
  public:
    // The options this end offers to do and those it asks the server to do.
    Negotiation(const std::vector<std::uint8_t>& offered, const std::vector<std::uint8_t>& asked);

    // The requests to send first: WILL for each offered option, DO for each asked one.
    std::vector<std::uint8_t> start();
    // Appends to `reply` what a received WILL/WONT/DO/DONT calls for (possibly nothing).
    void receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);

    bool localEnabled(std::uint8_t option) const { return localSide_.state[option] == State::Yes; }
    bool remoteEnabled(std::uint8_t option) const {
        return remoteSide_.state[option] == State::Yes;
    }
    // Every request of start() has had its answer.
    bool settled() const;

  private:
    enum class State : std::uint8_t { No, Yes, Asking };
    struct Side {
        std::array<State, 256> state{};
        std::array<bool, 256> wanted{};
        std::array<bool, 256> refused{};  // refused once already: no second answer
    };
    void answer(Side& side, bool enable, std::uint8_t yes, std::uint8_t no, std::uint8_t option,
                std::vector<std::uint8_t>& reply);

    Side localSide_;
    Side remoteSide_;
};

}  // namespace platform::telnet
