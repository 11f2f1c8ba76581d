#include "kx_peer/frame_reader.h"

#include <algorithm>
#include <cstdio>

#include "commands/command_set.h"

namespace kxpeer {

namespace {

constexpr std::size_t kHeaderSize = 3;  // start byte, code, length

// An empty range counts as printable, so write data with a count of 0 and nothing after it shows
// as 0 "".
bool isPrintable(std::vector<std::uint8_t>::const_iterator first,
                 std::vector<std::uint8_t>::const_iterator last) {
    return std::all_of(first, last, [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

void flushSkipped(std::vector<std::uint8_t>& skipped, std::vector<ReaderEvent>& events) {
    if (skipped.empty()) return;
    events.emplace_back(Skipped{std::move(skipped)});
    // A moved-from vector has no promised content; clearing makes it empty for the next run.
    skipped.clear();
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Room for a space, two hex digits and the terminating zero.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

// The command set's name of a code, and whether its payload opens with a count byte of its own.
const char* commandName(std::uint8_t code) {
    const commands::CommandFacts* command = commands::findCommandByCode(code);
    return command ? command->name : "unknown";
}

bool carriesItsOwnCount(std::uint8_t code) {
    const commands::CommandFacts* command = commands::findCommandByCode(code);
    return command && command->payload == commands::Payload::Data;
}

}  // namespace

std::vector<ReaderEvent> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<ReaderEvent> events;
    std::vector<std::uint8_t> skipped;
    for (const std::uint8_t b : bytes) {
        // Only outside a frame is the start byte looked for; a 0x3A within a frame is ordinary
        // content.
        if (partial_.empty()) {
            if (b != kStartByte) {
                skipped.push_back(b);
                continue;
            }
            flushSkipped(skipped, events);
        }
        partial_.push_back(b);
        // The size test must come first, as partial_[2] exists only from the third byte on. 3A 7B
        // 01 10 completes at 3 + 1 = 4 bytes, and 3A 0A 00 at its third.
        if (partial_.size() >= kHeaderSize && partial_.size() == kHeaderSize + partial_[2]) {
            events.emplace_back(
                Frame{partial_[1],
                      std::vector<std::uint8_t>(partial_.begin() + kHeaderSize, partial_.end())});
            partial_.clear();
        }
    }
    // A stray run split over two calls therefore gives two events.
    flushSkipped(skipped, events);
    return events;
}

std::string describe(const Frame& frame) {
    char head[64];
    std::snprintf(head, sizeof head, "frame 0x%02X (%s) len %zu", frame.code,
                  commandName(frame.code), frame.payload.size());
    std::string out = head;
    if (frame.payload.empty()) return out;
    // Data carries its own count byte first; show it apart so the data reads as text.
    auto text = frame.payload.begin();
    out += ": ";
    if (carriesItsOwnCount(frame.code) && frame.payload[0] == frame.payload.size() - 1) {
        out += std::to_string(frame.payload[0]) + ' ';
        ++text;
    }
    if (isPrintable(text, frame.payload.end())) {
        out += '"';
        out.append(text, frame.payload.end());
        out += '"';
    } else {
        out += hexBytes(std::vector<std::uint8_t>(text, frame.payload.end()));
    }
    return out;
}

std::string describe(const Skipped& skipped) {
    return "skipped " + std::to_string(skipped.bytes.size()) + " bytes: " + hexBytes(skipped.bytes);
}

}  // namespace kxpeer
