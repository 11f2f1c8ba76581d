#include "platform/net/telnet_codec.h"

namespace platform::telnet {

void Decoder::feed(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& data,
                   std::vector<Event>& events) {
    for (std::size_t i = 0; i < size; ++i) {
        // A command that ends a block unfinished is read again as a command.
        while (step(bytes[i], data, events)) {
        }
    }
}

bool Decoder::step(std::uint8_t b, std::vector<std::uint8_t>& data, std::vector<Event>& events) {
    switch (state_) {
        case State::Data:
            if (b == kIac) {
                state_ = State::Iac;
            } else {
                data.push_back(b);
            }
            break;
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::Data;
            } else if (b >= kWill) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                state_ = State::SbOption;
            } else {
                // NOP, GA, data mark, break and the like carry nothing for a serial line.
                state_ = State::Data;
            }
            break;
        case State::Verb:
            events.push_back({Event::Kind::Negotiation, verb_, b, {}, false, data.size()});
            state_ = State::Data;
            break;
        case State::SbOption:
            sub_ = Event{Event::Kind::Subnegotiation, 0, b, {}, false};
            state_ = State::Sb;
            break;
        case State::Sb:
        case State::SbIac:
            return stepInBlock(b, data, events);
    }
    return false;
}

bool Decoder::stepInBlock(std::uint8_t b, std::vector<std::uint8_t>& data,
                          std::vector<Event>& events) {
    if (state_ == State::Sb) {
        if (b == kIac) {
            state_ = State::SbIac;
        } else if (sub_.payload.size() < kMaxSubnegotiation) {
            sub_.payload.push_back(b);
        } else {
            sub_.truncated = true;
        }
        return false;
    }
    if (b == kIac) {
        if (sub_.payload.size() < kMaxSubnegotiation) {
            sub_.payload.push_back(kIac);
        } else {
            sub_.truncated = true;
        }
        state_ = State::Sb;
    } else if (b == kSe) {
        sub_.at = data.size();
        events.push_back(std::move(sub_));
        sub_ = Event{};
        state_ = State::Data;
    } else {
        // A command inside a block ends it unfinished: the block is dropped and the
        // command read as one.
        sub_ = Event{};
        state_ = State::Iac;
        return true;
    }
    return false;
}

void appendData(std::vector<std::uint8_t>& out, std::uint8_t value) {
    out.push_back(value);
    if (value == kIac) out.push_back(kIac);
}

void appendCommand(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {kIac, verb, option});
}

void appendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                          const std::vector<std::uint8_t>& payload) {
    out.insert(out.end(), {kIac, kSb, option});
    for (const std::uint8_t b : payload) appendData(out, b);
    out.insert(out.end(), {kIac, kSe});
}

Negotiation::Negotiation(const std::vector<std::uint8_t>& offered,
                         const std::vector<std::uint8_t>& asked) {
    for (const std::uint8_t option : offered) localSide_.wanted[option] = true;
    for (const std::uint8_t option : asked) remoteSide_.wanted[option] = true;
}

std::vector<std::uint8_t> Negotiation::start() {
    std::vector<std::uint8_t> out;
    for (int option = 0; option < 256; ++option) {
        if (localSide_.wanted[option] && localSide_.state[option] == State::No) {
            localSide_.state[option] = State::Asking;
            appendCommand(out, kWill, static_cast<std::uint8_t>(option));
        }
        if (remoteSide_.wanted[option] && remoteSide_.state[option] == State::No) {
            remoteSide_.state[option] = State::Asking;
            appendCommand(out, kDo, static_cast<std::uint8_t>(option));
        }
    }
    return out;
}

void Negotiation::answer(Side& side, bool enable, std::uint8_t yes, std::uint8_t no,
                         std::uint8_t option, std::vector<std::uint8_t>& reply) {
    State& state = side.state[option];
    if (enable) {
        switch (state) {
            case State::Asking:  // the answer to our request
                state = State::Yes;
                break;
            case State::Yes:
                break;
            case State::No:
                if (side.wanted[option]) {
                    state = State::Yes;
                    appendCommand(reply, yes, option);
                } else if (!side.refused[option]) {
                    side.refused[option] = true;
                    appendCommand(reply, no, option);
                }
                break;
        }
        return;
    }
    switch (state) {
        case State::Asking:  // our request refused
            state = State::No;
            break;
        case State::Yes:
            state = State::No;
            appendCommand(reply, no, option);
            break;
        case State::No:
            break;
    }
}

void Negotiation::receive(std::uint8_t verb, std::uint8_t option,
                          std::vector<std::uint8_t>& reply) {
    switch (verb) {
        case kWill:  // the server will do it: may it?
            answer(remoteSide_, true, kDo, kDont, option, reply);
            break;
        case kWont:
            answer(remoteSide_, false, kDo, kDont, option, reply);
            break;
        case kDo:  // the server asks this end to do it
            answer(localSide_, true, kWill, kWont, option, reply);
            break;
        case kDont:
            answer(localSide_, false, kWill, kWont, option, reply);
            break;
        default:
            break;
    }
}

bool Negotiation::settled() const {
    for (int option = 0; option < 256; ++option) {
        if (localSide_.state[option] == State::Asking || remoteSide_.state[option] == State::Asking)
            return false;
    }
    return true;
}

}  // namespace platform::telnet
