// The test peer's replay: a transcript the tool saved or captured read as frames and the
// hand-offs that answered them, and each frame that comes answered by its recorded reply.
#include "kx_peer/replay.h"

#include <gtest/gtest.h>

namespace {

using kxpeer::readRecording;
using Bytes = std::vector<std::uint8_t>;

// The README's lines, a dated capture with a reply in two pieces, and hex replies.
constexpr std::string_view kDecimal =
    "12:00:01.234  \xE2\x86\x92 \xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6  3A 64 02 2F 41\n"
    "12:00:01.246  \xE2\x86\x90  100 13   +12 ms\r\n"
    "2026-12-16 12:00:01.450  \xE2\x86\x92 x (repeat)  3A 0A 00\n"
    "2026-12-16 12:00:01.460  \xE2\x86\x90  10   +7 ms\n"
    "2026-12-16 12:00:01.470  \xE2\x86\x90  0   +17 ms\n"
    "12:00:02.458  \xE2\x9C\x95 ReadFile Error!  /dev/ttyUSB0: the device hung up\n"
    "12:00:02.500  \xE2\x86\x92 \xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6\n"
    "not a line\n";

TEST(Replay, ReadsFramesAndTheirRepliesInPiecesWithTheirDelays) {
    const auto r = readRecording(kDecimal);
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.exchanges.size(), 2u);  // the refused command sent nothing
    EXPECT_EQ(r.exchanges[0].frame, (Bytes{0x3A, 0x64, 0x02, 0x2F, 0x41}));
    ASSERT_EQ(r.exchanges[0].reply.size(), 1u);
    EXPECT_EQ(r.exchanges[0].reply[0].bytes, (Bytes{100, 13}));
    EXPECT_EQ(r.exchanges[0].reply[0].afterMs, 12);
    ASSERT_EQ(r.exchanges[1].reply.size(), 2u);
    EXPECT_EQ(r.exchanges[1].reply[0].bytes, (Bytes{10}));
    EXPECT_EQ(r.exchanges[1].reply[1].afterMs, 17);

    // A file whose plain replies are hex reads its two-digit lines as hex too.
    const auto hex = readRecording(
        "12:00:01.000  \xE2\x86\x92 a  3A 71 00\n"
        "12:00:01.010  \xE2\x86\x90  71 0A   +9 ms\n"
        "12:00:01.100  \xE2\x86\x92 a  3A 71 00\n"
        "12:00:01.110  \xE2\x86\x90  71 00   +9 ms\n");
    ASSERT_EQ(hex.exchanges.size(), 2u);
    EXPECT_EQ(hex.exchanges[0].reply[0].bytes, (Bytes{0x71, 0x0A}));
    EXPECT_EQ(hex.exchanges[1].reply[0].bytes, (Bytes{0x71, 0x00}));
    // And where it cannot tell, decimal as the window's default.
    const auto either = readRecording(
        "12:00:01.000  \xE2\x86\x92 a  3A 71 00\n"
        "12:00:01.010  \xE2\x86\x90  71 10   +9 ms\n");
    EXPECT_EQ(either.exchanges[0].reply[0].bytes, (Bytes{71, 10}));
}

TEST(Replay, AnswersInRecordedOrderAndGoesRoundAgain) {
    const auto r = readRecording(
        "12:00:01.000  \xE2\x86\x92 a  3A 71 00\n"
        "12:00:01.010  \xE2\x86\x90  1   +9 ms\n"
        "12:00:01.100  \xE2\x86\x92 a  3A 0A 00\n"
        "12:00:01.110  \xE2\x86\x90  2   +9 ms\n"
        "12:00:01.200  \xE2\x86\x92 a  3A 71 00\n"
        "12:00:01.210  \xE2\x86\x90  3   +9 ms\n");
    kxpeer::Replayer replayer(r);
    const Bytes disk{0x3A, 0x71, 0x00};
    const Bytes version{0x3A, 0x0A, 0x00};
    auto first = [&](const Bytes& frame) -> int {
        const auto* x = replayer.answer(frame);
        return x ? x->reply.at(0).bytes.at(0) : -1;
    };
    EXPECT_EQ(first(disk), 1);
    EXPECT_EQ(first(disk), 3);     // the next disk test of the recording, past the version query
    EXPECT_EQ(first(version), 2);  // round again
    EXPECT_EQ(first(disk), 3);
    EXPECT_EQ(first(Bytes{0x3A, 0x67, 0x00}), -1);
}

}  // namespace
