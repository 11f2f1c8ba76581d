// The test peer's frame decoder (tools/kx_peer).
#include "kx_peer/frame_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kxpeer::Frame;
using kxpeer::FrameReader;
using kxpeer::ReaderEvent;
using kxpeer::Skipped;
using Bytes = std::vector<std::uint8_t>;

// The Bytes parameter lets a test pass a braced list, which by itself has no type.
std::vector<ReaderEvent> feedAll(FrameReader& reader, const Bytes& bytes) {
    return reader.feed(bytes);
}

TEST(FrameReader, SplitsBackToBackFrames) {
    FrameReader reader;
    // A frame is the start byte 0x3A, a code, a payload length and the payload. Here the lengths
    // 0, 1 and 2 make frames of 3, 4 and 5 bytes, which use up all 12, so nothing is pending
    // afterwards.
    const Bytes stream = {0x3A, 0x0A, 0x00, 0x3A, 0x7B, 0x01, 0x3A, 0x3A, 0x64, 0x02, 0x2F, 0x41};
    const std::vector<ReaderEvent> expected = {
        Frame{0x0A, {}},
        Frame{0x7B, {0x3A}},  // a start byte inside a payload is payload
        Frame{0x64, {0x2F, 0x41}},
    };
    EXPECT_EQ(feedAll(reader, stream), expected);
    EXPECT_EQ(reader.pending(), 0u);
}

TEST(FrameReader, FrameSpreadOverFeedsCompletesOnTheLastByte) {
    const Bytes stream = {0x3A, 0x7A, 0x04, 0x00, 0x00, 0x10, 0x00};
    // Every way of cutting the stream in two gives the same single frame.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // A new reader for each cut, so no state carries over. The cuts at 0 and at the full size
        // also cover an empty feed, before and after the frame.
        FrameReader reader;
        auto events = reader.feed(std::span(stream).first(cut));
        const auto rest = reader.feed(std::span(stream).subspan(cut));
        // Joined in order, so a frame reported twice or already at the first part of a cut payload
        // would show up as a difference.
        events.insert(events.end(), rest.begin(), rest.end());
        const std::vector<ReaderEvent> expected = {Frame{0x7A, {0x00, 0x00, 0x10, 0x00}}};
        EXPECT_EQ(events, expected) << "cut at " << cut;
    }
}

TEST(FrameReader, ReportsBytesBeforeAStartByteAsSkipped) {
    FrameReader reader;
    const std::vector<ReaderEvent> expected = {
        Skipped{{0x01, 0xFF}},
        Frame{0x71, {}},
        Skipped{{0x00}},
    };
    // The length 0 ends the frame at the first 0x00; the second belongs to no frame. It is
    // reported in the same feed, without waiting for another start byte.
    EXPECT_EQ(feedAll(reader, {0x01, 0xFF, 0x3A, 0x71, 0x00, 0x00}), expected);
}

TEST(FrameReader, KeepsAnUnfinishedFrame) {
    FrameReader reader;
    EXPECT_TRUE(feedAll(reader, {0x3A, 0x7C, 0x03, 0x02}).empty());
    // The start byte, code and length count as pending too: 3 of them and 1 of the 3 payload
    // bytes. The next feed brings the other two.
    EXPECT_EQ(reader.pending(), 4u);
    const std::vector<ReaderEvent> expected = {Frame{0x7C, {0x02, 0x61, 0x62}}};
    EXPECT_EQ(feedAll(reader, {0x61, 0x62}), expected);
}

TEST(FrameReader, LongestFrameHas255PayloadBytes) {
    FrameReader reader;
    Bytes stream = {0x3A, 0x65, 0xFF};
    // 0xFF is the largest length one byte can hold. Filling the payload with start bytes shows
    // that the length alone decides where the frame ends.
    stream.insert(stream.end(), 255, 0x3A);
    const auto events = feedAll(reader, stream);
    // An ASSERT, because events[0] must not be read if there is no event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<Frame>(events[0]).payload.size(), 255u);
}

struct DescribeCase {
    Frame frame;
    const char* line;
};

TEST(DescribeFrame, ShowsTextOrHex) {
    const DescribeCase cases[] = {
        {{0x64, {'/', 'K', '.', 'T', 'X', 'T'}}, R"(frame 0x64 (open) len 6: "/K.TXT")"},
        {{0x0A, {}}, "frame 0x0A (version) len 0"},
        {{0x7A, {0x00, 0x00, 0x10, 0x00}}, "frame 0x7A (seek) len 4: 00 00 10 00"},
        {{0x7C, {0x02, 'h', 'i'}}, R"(frame 0x7C (write) len 3: 2 "hi")"},
        {{0x7C, {0x02, 0xCE, 0xC4}}, "frame 0x7C (write) len 3: 2 CE C4"},
        {{0x55, {0x41}}, R"(frame 0x55 (unknown) len 1: "A")"},
    };
    for (const auto& c : cases) EXPECT_EQ(kxpeer::describe(c.frame), c.line);
    EXPECT_EQ(kxpeer::describe(Skipped{{0x01, 0xAB}}), "skipped 2 bytes: 01 AB");
}

}  // namespace
