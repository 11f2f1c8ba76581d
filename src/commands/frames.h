// The command frames sent to the module: start byte 0x3A, command code, length, payload.
// Pure functions of a command code and an edit box's text; which command uses which builder is
// command_table.h's.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "commands/command_set.h"

namespace commands {

struct FrameOutcome {
    std::vector<std::uint8_t> bytes;  // empty when the frame could not be built
    QString failure;                  // empty when the frame is good
};

// The frame for `command` with the edit box's text as its argument (GBK path or data, read
// count, file position); commands without payload ignore the text.
FrameOutcome buildFrame(Command command, const QString& boxText);

// The builders, one per kind of argument.
// No payload: 3A, code, 00.
FrameOutcome bareFrame(std::uint8_t code, const QString& ignored);
// A path in GBK, at most 255 bytes, without NUL (the module ends a name there). A text with a
// character GBK cannot hold is refused, naming the first such character and its position
// (text_encoding.h), never sent with a stand-in that would name another file.
FrameOutcome pathFrame(std::uint8_t code, const QString& text);
// Data in GBK with its own count byte, at most 254 bytes; refused as a path is for a character
// GBK cannot hold.
FrameOutcome writeDataFrame(std::uint8_t code, const QString& text);
// A read count from 0 to 255 in the integer conversion's forms.
FrameOutcome readDataFrame(std::uint8_t code, const QString& text);
// A file position as four big-endian bytes.
FrameOutcome setPositionFrame(std::uint8_t code, const QString& text);

}  // namespace commands
