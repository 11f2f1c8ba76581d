#include "commands/frames.h"

#include "platform/int_conversion.h"
#include "platform/text_encoding.h"

#include <string>

namespace commands {

namespace {

constexpr std::uint8_t kStartByte = 0x3A;
constexpr std::size_t kMaxPathBytes = 255;
// The data's own count byte takes one place of the frame's 255.
constexpr std::size_t kMaxDataBytes = 254;
// The count byte of a read: what one byte can carry.
constexpr std::int32_t kMaxReadCount = 255;

std::vector<std::uint8_t> header(Command command, std::size_t length) {
    return {kStartByte, commandCode(command), static_cast<std::uint8_t>(length)};
}

void append(std::vector<std::uint8_t>& frame, const std::string& bytes) {
    frame.insert(frame.end(), bytes.begin(), bytes.end());
}

FrameOutcome tooLong(std::size_t n, std::size_t max) {
    return {{}, QStringLiteral("Too long: %1 bytes (max %2)").arg(n).arg(max)};
}

FrameOutcome invalidNumber(const QString& text) {
    return {{}, QStringLiteral("Invalid number: ") + text};
}

FrameOutcome pathFrame(Command command, const QString& text) {
    // The module ends a name at its first 00 byte: a path holding one would name another file.
    if (text.contains(QChar(u'\0'))) return {{}, QStringLiteral("Invalid path: contains NUL")};
    const std::string bytes = platform::toGbk(text);
    if (bytes.size() > kMaxPathBytes) return tooLong(bytes.size(), kMaxPathBytes);
    FrameOutcome out{header(command, bytes.size()), {}};
    append(out.bytes, bytes);
    return out;
}

FrameOutcome writeDataFrame(const QString& text) {
    const std::string bytes = platform::toGbk(text);
    if (bytes.size() > kMaxDataBytes) return tooLong(bytes.size(), kMaxDataBytes);
    FrameOutcome out{header(Command::WriteData, bytes.size() + 1), {}};
    out.bytes.push_back(static_cast<std::uint8_t>(bytes.size()));
    append(out.bytes, bytes);
    return out;
}

FrameOutcome readDataFrame(const QString& text) {
    const auto count = platform::parseInt32(text);
    if (!count) return invalidNumber(text);
    // Only the low byte would go out: 300 would ask for 44 bytes, -1 for 255.
    if (*count < 0 || *count > kMaxReadCount) {
        return {{}, QStringLiteral("Out of range: %1 (0 to %2)").arg(text).arg(kMaxReadCount)};
    }
    FrameOutcome out{header(Command::ReadData, 1), {}};
    out.bytes.push_back(static_cast<std::uint8_t>(*count));
    return out;
}

FrameOutcome setPositionFrame(const QString& text) {
    const auto position = platform::parsePosition(text);
    if (!position) return invalidNumber(text);
    FrameOutcome out{header(Command::SetPosition, 4), {}};
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.bytes.push_back(static_cast<std::uint8_t>(*position >> shift));
    }
    return out;
}

}  // namespace

std::uint8_t commandCode(Command command) {
    switch (command) {
        case Command::DiskTest:
            return 0x71;
        case Command::VersionQuery:
            return 0x0A;
        case Command::OpenFile:
            return 0x64;
        case Command::CloseFile:
            return 0x67;
        case Command::DeleteFile:
            return 0x66;
        case Command::CreateFile:
            return 0x65;
        case Command::WriteData:
            return 0x7C;
        case Command::ReadData:
            return 0x7B;
        case Command::SetPosition:
            return 0x7A;
    }
    return 0;
}

FrameOutcome buildFrame(Command command, const QString& boxText) {
    switch (command) {
        case Command::OpenFile:
        case Command::DeleteFile:
        case Command::CreateFile:
            return pathFrame(command, boxText);
        case Command::WriteData:
            return writeDataFrame(boxText);
        case Command::ReadData:
            return readDataFrame(boxText);
        case Command::SetPosition:
            return setPositionFrame(boxText);
        case Command::DiskTest:
        case Command::VersionQuery:
        case Command::CloseFile:
            break;
    }
    return {header(command, 0), {}};
}

}  // namespace commands
