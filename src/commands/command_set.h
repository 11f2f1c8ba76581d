// The module's command set: each command's code on the line, its machine name and the kind of
// argument its frame carries. Plain C++ without Qt, so that everything that speaks to the
// module or stands in for it (the window's commands, the test peer) names and reads frames
// from this one table; what the window adds to a command (its button, box, label and pauses)
// is command_table.h's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace commands {

// A command, as its code on the line (no order of its own: kCommandSet below has the order).
enum class Command : std::uint8_t {
    DiskTest = 0x71,
    OpenFile = 0x64,
    CloseFile = 0x67,
    CreateFile = 0x65,
    WriteData = 0x7C,
    DeleteFile = 0x66,
    ReadData = 0x7B,
    SetPosition = 0x7A,
    VersionQuery = 0x0A,
};

constexpr std::uint8_t codeOf(Command command) {
    return static_cast<std::uint8_t>(command);
}

// What follows a frame's length byte.
enum class Payload : std::uint8_t {
    None,      // nothing: the frame is 3A, code, 00
    Path,      // a file path in GBK
    Data,      // a count byte, then that many bytes of data in GBK
    Count,     // one byte: how many bytes to read
    Position,  // four bytes: a file position, most significant first
};

struct CommandFacts {
    Command command;
    // ASCII and stable ("disk-test", "open", ...): what scripts, reports and other programs
    // call the command.
    const char* name;
    Payload payload;
};

// Every command once, in the order of the window's buttons.
inline constexpr std::array<CommandFacts, 9> kCommandSet{{
    {Command::DiskTest, "disk-test", Payload::None},
    {Command::OpenFile, "open", Payload::Path},
    {Command::CloseFile, "close", Payload::None},
    {Command::CreateFile, "create", Payload::Path},
    {Command::WriteData, "write", Payload::Data},
    {Command::DeleteFile, "delete", Payload::Path},
    {Command::ReadData, "read", Payload::Count},
    {Command::SetPosition, "seek", Payload::Position},
    {Command::VersionQuery, "version", Payload::None},
}};

// The facts of `command`.
const CommandFacts& factsOf(Command command);
// The command whose code is `code`, or whose machine name is `name`; nullptr when none is.
const CommandFacts* findCommandByCode(std::uint8_t code);
const CommandFacts* findCommandByName(std::string_view name);

}  // namespace commands
