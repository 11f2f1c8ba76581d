// The COM-PORT-OPTION of RFC 2217, pure: the requests a client sends inside IAC SB 44 ... IAC SE
// and the server's answers, and what the line settings are in its numbers.
//
// A server answers each request with the same command plus 100 and the value it now has, so a
// client learns whether the value it asked for was kept. Value 0 asks for the current value
// without changing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_settings.h"

namespace platform::rfc2217 {

enum class Command : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values this tool uses; PURGE-DATA values.
inline constexpr std::uint32_t kControlDtrOn = 8;
inline constexpr std::uint32_t kPurgeReceive = 1;
inline constexpr std::uint32_t kPurgeTransmit = 2;
inline constexpr std::uint32_t kPurgeBoth = 3;

// A server's answer: which request it answers and the value it reports.
struct Answer {
    Command command = Command::SetBaudRate;
    std::uint32_t value = 0;
};

// Appends the whole IAC SB 44 <command> <value> IAC SE to `out`: four bytes of value, most
// significant first, for SET-BAUDRATE, one byte for every other command.
void appendRequest(std::vector<std::uint8_t>& out, Command command, std::uint32_t value);
// The four settings in one go, in the order baud rate, data size, parity, stop size.
void appendSettings(std::vector<std::uint8_t>& out, const LineSettings& settings);
// The four "what is it now" requests (value 0).
void appendSettingsQuery(std::vector<std::uint8_t>& out);

// The answer a COM-PORT-OPTION block's payload (after the option byte) holds; nullopt for a
// client's request, an unknown command, a value of the wrong size or a truncated block.
std::optional<Answer> parseAnswer(const std::vector<std::uint8_t>& payload, bool truncated);

std::uint8_t parityCode(Parity parity);
std::uint8_t stopSizeCode(StopBits stopBits);
std::optional<Parity> parityOfCode(std::uint32_t code);
std::optional<StopBits> stopBitsOfCode(std::uint32_t code);

// The four answers, put together into settings; nullopt (and `why` set) when one is a value
// no line has.
std::optional<LineSettings> settingsOf(std::uint32_t baud, std::uint32_t dataSize,
                                       std::uint32_t parity, std::uint32_t stopSize,
                                       std::string& why);

// "baud rate", "data bits", "parity", "stop bits", "DTR", "purge": for messages.
std::string nameOf(Command command);
// A value as the user would say it: "9600", "8", "even", "1.5"; the raw number otherwise.
std::string describeValue(Command command, std::uint32_t value);

}  // namespace platform::rfc2217
