// Splits the byte stream the tool sends into command frames: start byte 0x3A, command code,
// length byte, then that many payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kxpeer {

inline constexpr std::uint8_t kStartByte = 0x3A;

struct Frame {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> payload;  // as many bytes as the frame's length byte says
    bool operator==(const Frame&) const = default;
};

// Bytes that arrived outside a frame, before its start byte.
struct Skipped {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Skipped&) const = default;
};

using ReaderEvent = std::variant<Frame, Skipped>;

class FrameReader {
  public:
    // Everything that `bytes` completes, in stream order. A frame may span several calls; a
    // run of skipped bytes is reported at the next start byte or at the end of the call.
    std::vector<ReaderEvent> feed(std::span<const std::uint8_t> bytes);

    // Bytes of a frame that has started but is not complete yet.
    std::size_t pending() const { return partial_.size(); }

  private:
    std::vector<std::uint8_t> partial_;  // from the start byte on
};

// One readable line for a frame: `frame 0x64 (open) len 13: "/KESTRONA.TXT"`, the command
// named as the command set names it (commands/command_set.h). The code carries its 0x so that
// nobody reads it as the tool's decimal receive log; the payload is shown as text when it is
// all printable ASCII, else as hex bytes.
std::string describe(const Frame& frame);
std::string describe(const Skipped& skipped);

}  // namespace kxpeer
