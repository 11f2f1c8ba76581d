// Bytes the network device tests send: the nine commands' frames, every byte value, and a
// write of them byte by byte as the link writes.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "commands/frames.h"
#include "platform/serial_device.h"

namespace nettest {

using Bytes = std::vector<std::uint8_t>;

// The nine commands' frames, with arguments that put 0xFF and 0x00 on the line.
inline std::vector<Bytes> nineFrames() {
    using commands::Command;
    const std::pair<Command, QString> commandsAndTexts[] = {
        {Command::DiskTest, {}},
        {Command::VersionQuery, {}},
        {Command::OpenFile, QStringLiteral("LOG/\u6587\u4ef6.TXT")},
        {Command::CloseFile, {}},
        {Command::DeleteFile, QStringLiteral("OLD.BIN")},
        {Command::CreateFile, QStringLiteral("NEW.BIN")},
        {Command::WriteData, QStringLiteral("\u6570\u636e data")},
        {Command::ReadData, QStringLiteral("255")},
        {Command::SetPosition, QStringLiteral("$FF00FF")},
    };
    std::vector<Bytes> frames;
    for (const auto& [command, text] : commandsAndTexts) {
        auto frame = commands::buildFrame(command, text);
        EXPECT_TRUE(frame.failure.isEmpty()) << frame.failure.toStdString();
        frames.push_back(frame.bytes);
    }
    return frames;
}

// Every byte value in order, `repeat` times.
inline Bytes everyByte(std::size_t repeat = 1) {
    Bytes all;
    for (std::size_t r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    return all;
}

// Writes `bytes` a byte at a time, each pending write completed within `bound`.
inline void writeAll(platform::SerialDevice& device, const Bytes& bytes,
                     std::chrono::milliseconds bound) {
    for (const auto b : bytes) {
        auto w = device.writeByte(b);
        ASSERT_TRUE(w.ok()) << w.error().message;
        if (w.value() == platform::WriteOutcome::Pending) {
            ASSERT_TRUE(device.completeWrite(bound).ok());
        }
    }
}

}  // namespace nettest
