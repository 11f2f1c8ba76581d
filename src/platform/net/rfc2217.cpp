#include "platform/net/rfc2217.h"

#include "platform/net/telnet_codec.h"

namespace platform::rfc2217 {

void appendRequest(std::vector<std::uint8_t>& out, Command command, std::uint32_t value) {
    std::vector<std::uint8_t> payload;
    payload.reserve(5);
    payload.push_back(static_cast<std::uint8_t>(command));
    if (command == Command::SetBaudRate) {
        for (const int shift : {24, 16, 8, 0})
            payload.push_back(static_cast<std::uint8_t>(value >> shift));
    } else {
        payload.push_back(static_cast<std::uint8_t>(value));
    }
    telnet::appendSubnegotiation(out, telnet::kComPortOption, payload);
}

void appendSettings(std::vector<std::uint8_t>& out, const LineSettings& settings) {
    appendRequest(out, Command::SetBaudRate, settings.baudRate);
    appendRequest(out, Command::SetDataSize, settings.byteSize);
    appendRequest(out, Command::SetParity, parityCode(settings.parity));
    appendRequest(out, Command::SetStopSize, stopSizeCode(settings.stopBits));
}

void appendSettingsQuery(std::vector<std::uint8_t>& out) {
    for (const Command c :
         {Command::SetBaudRate, Command::SetDataSize, Command::SetParity, Command::SetStopSize}) {
        appendRequest(out, c, 0);
    }
}

std::optional<Answer> parseAnswer(const std::vector<std::uint8_t>& payload, bool truncated) {
    if (truncated || payload.empty() || payload[0] <= kServerOffset) return std::nullopt;
    const int code = payload[0] - kServerOffset;
    if (code > static_cast<int>(Command::PurgeData)) return std::nullopt;
    const auto command = static_cast<Command>(code);
    if (command == Command::SetBaudRate) {
        if (payload.size() != 5) return std::nullopt;
        const std::uint32_t value = (std::uint32_t{payload[1]} << 24) |
                                    (std::uint32_t{payload[2]} << 16) |
                                    (std::uint32_t{payload[3]} << 8) | std::uint32_t{payload[4]};
        return Answer{command, value};
    }
    // Suspend and resume carry no value.
    if (command == Command::FlowControlSuspend || command == Command::FlowControlResume)
        return payload.size() == 1 ? std::optional(Answer{command, 0}) : std::nullopt;
    if (payload.size() != 2) return std::nullopt;
    return Answer{command, payload[1]};
}

std::uint8_t parityCode(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 1;
        case Parity::Odd:
            return 2;
        case Parity::Even:
            return 3;
        case Parity::Mark:
            return 4;
        case Parity::Space:
            return 5;
    }
    return 1;
}

std::uint8_t stopSizeCode(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::One:
            return 1;
        case StopBits::Two:
            return 2;
        case StopBits::OnePointFive:
            return 3;
    }
    return 1;
}

std::optional<Parity> parityOfCode(std::uint32_t code) {
    switch (code) {
        case 1:
            return Parity::None;
        case 2:
            return Parity::Odd;
        case 3:
            return Parity::Even;
        case 4:
            return Parity::Mark;
        case 5:
            return Parity::Space;
        default:
            return std::nullopt;
    }
}

std::optional<StopBits> stopBitsOfCode(std::uint32_t code) {
    switch (code) {
        case 1:
            return StopBits::One;
        case 2:
            return StopBits::Two;
        case 3:
            return StopBits::OnePointFive;
        default:
            return std::nullopt;
    }
}

std::optional<LineSettings> settingsOf(std::uint32_t baud, std::uint32_t dataSize,
                                       std::uint32_t parity, std::uint32_t stopSize,
                                       std::string& why) {
    const auto p = parityOfCode(parity);
    const auto s = stopBitsOfCode(stopSize);
    if (baud == 0 || dataSize < 5 || dataSize > 8 || !p || !s) {
        why = "the server reported settings no line has (baud rate " + std::to_string(baud) +
              ", data bits " + std::to_string(dataSize) + ", parity code " +
              std::to_string(parity) + ", stop bits code " + std::to_string(stopSize) + ")";
        return std::nullopt;
    }
    return LineSettings{baud, static_cast<std::uint8_t>(dataSize), *p, *s};
}

std::string nameOf(Command command) {
    switch (command) {
        case Command::SetBaudRate:
            return "baud rate";
        case Command::SetDataSize:
            return "data bits";
        case Command::SetParity:
            return "parity";
        case Command::SetStopSize:
            return "stop bits";
        case Command::SetControl:
            return "DTR";
        case Command::PurgeData:
            return "purge";
        default:
            return "COM-PORT-OPTION command " + std::to_string(static_cast<int>(command));
    }
}

std::string describeValue(Command command, std::uint32_t value) {
    if (command == Command::SetParity) {
        if (const auto p = parityOfCode(value)) {
            static const char* const names[] = {"none", "odd", "even", "mark", "space"};
            return names[static_cast<int>(*p)];
        }
    }
    if (command == Command::SetStopSize) {
        if (const auto s = stopBitsOfCode(value)) {
            static const char* const names[] = {"1", "1.5", "2"};
            return names[static_cast<int>(*s)];
        }
    }
    return std::to_string(value);
}

}  // namespace platform::rfc2217
