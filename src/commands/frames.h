// The command frames sent to the module: start byte 0x3A, command code, length, payload.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace commands {

enum class Command {
    DiskTest,
    VersionQuery,
    OpenFile,
    CloseFile,
    DeleteFile,
    CreateFile,
    WriteData,
    ReadData,
    SetPosition
};

struct FrameOutcome {
    std::vector<std::uint8_t> bytes;  // empty when the frame could not be built
    QString failure;                  // empty when the frame is good
};

std::uint8_t commandCode(Command command);

// The frame for `command` with the edit box's text as its argument (GBK path or data, read
// count, file position); commands without payload ignore the text.
FrameOutcome buildFrame(Command command, const QString& boxText);

}  // namespace commands
