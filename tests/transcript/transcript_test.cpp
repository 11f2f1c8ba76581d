// The transcript's lines for a scripted session, timed by a fake clock.
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <thread>

#include "platform/fakes/fake_clock.h"
#include "trace/trace_text.h"
#include "transcript/transcript.h"

namespace transcript {
namespace {

using std::chrono::milliseconds;

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    // The cast keeps the low eight bits, so the values are meant to lie between 0 and 255.
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The default format gives the time without the date and received bytes in decimal.
QStringList linesOf(const Transcript& t, const LineFormat& format = {}) {
    QStringList out;
    for (std::size_t i = 0; i < t.size(); ++i) out << t.line(i, format);
    return out;
}

class TranscriptLines : public ::testing::Test {
  protected:
    TranscriptLines() { transcript.setTimeZone(QTimeZone::utc()); }

    // A command whose frame takes `sending` to go out.
    void command(const QString& label, const std::vector<std::uint8_t>& frame,
                 milliseconds sending = milliseconds(0)) {
        // Kept from before the clock moves, because the transcript takes both ends: the line shows
        // the start, and the time to an answer counts from the end. Sent at 1.234 for 16 ms and
        // answered at 1.262, that reads "+12 ms".
        const platform::Timestamp started = clock.now();
        clock.advance(sending);
        transcript.addCommand(started, clock.now(), label, frame.data(), frame.size());
    }
    void received(const std::vector<std::uint8_t>& data) {
        // Leaves the clock alone, so two calls in a row carry the same time unless the test
        // advances it.
        transcript.addReceived(clock.now(), data.data(), data.size());
    }

    platform::fakes::FakeClock clock;
    Transcript transcript;
};

TEST_F(TranscriptLines, AScriptedSessionReadsInOrder) {
    transcript.addOpened(clock.now(), u"/dev/ttyUSB0",
                         u"115200 baud, 8 data bits, no parity, 1 stop bit");
    clock.advance(milliseconds(10));
    // Bytes before any command have no time since one.
    received(bytes({7}));
    clock.advance(milliseconds(1224));
    command(QStringLiteral("打开文件"),
            bytes({0x3A, 0x64, 0x0D, 0x2F, 0x4B, 0x45, 0x53, 0x54, 0x52, 0x4F, 0x4E, 0x41, 0x2E,
                   0x54, 0x58, 0x54}),
            milliseconds(16));
    clock.advance(milliseconds(12));
    received(bytes({100, 13}));
    clock.advance(milliseconds(188));
    // A repeat-test tick: the version query's frame without pauses.
    command(QStringLiteral("版本查询"), bytes({0x3A, 0x02, 0x00}));
    clock.advance(milliseconds(5));
    received(bytes({2}));
    // The next bytes still count from the command and not from the hand-off before: 5 and 3 give
    // "+8 ms".
    clock.advance(milliseconds(3));
    received(bytes({0, 122}));
    clock.advance(milliseconds(1000));
    // The last argument decides on the ending "; the link ended". The failure further down passes
    // false and goes without it.
    transcript.addFailure(clock.now(), u"ReadFile Error!", u"/dev/ttyUSB0: the device hung up",
                          true);
    // Here the last argument turns "opened" into "reopened"; the rest of the line stays the same.
    transcript.addOpened(clock.now(), u"/dev/ttyUSB0",
                         u"115200 baud, 8 data bits, no parity, 1 stop bit", true);
    transcript.addFailure(clock.now(), u"Open Failed!", u"/dev/ttyS2: No such file", false);
    transcript.addClosed(clock.now());
    transcript.addNote(clock.now(), u"capture stopped: /media/x.log: No space left on device");

    const QStringList expected = {
        "12:00:00.000  ● opened /dev/ttyUSB0  115200 baud, 8 data bits, no parity, 1 stop bit",
        "12:00:00.010  ←  7",
        "12:00:01.234  → 打开文件  3A 64 0D 2F 4B 45 53 54 52 4F 4E 41 2E 54 58 54",
        "12:00:01.262  ←  100 13   +12 ms",
        "12:00:01.450  → 版本查询  3A 02 00",
        "12:00:01.455  ←  2   +5 ms",
        "12:00:01.458  ←  0 122   +8 ms",
        "12:00:02.458  ✕ ReadFile Error!  /dev/ttyUSB0: the device hung up; the link ended",
        "12:00:02.458  ● reopened /dev/ttyUSB0  115200 baud, 8 data bits, no parity, 1 stop bit",
        "12:00:02.458  ✕ Open Failed!  /dev/ttyS2: No such file",
        "12:00:02.458  ● closed",
        "12:00:02.458  ● capture stopped: /media/x.log: No space left on device",
    };
    // Compared as one std::string, so that a failure prints the lines as text, each on its own.
    EXPECT_EQ(linesOf(transcript).join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_F(TranscriptLines, TheHexViewAndTheDateChangeOnlyWhatTheySay) {
    command(QStringLiteral("磁盘测试"), bytes({0x3A, 0x01, 0x00}));
    clock.advance(milliseconds(3));
    received(bytes({1, 0, 255}));
    // The first flag selects hex for received bytes, the second adds the date. A sent frame is in
    // hex in both views, so only 1 0 255 changes, to 01 00 FF.
    const QStringList hex = linesOf(transcript, {true, true});
    EXPECT_EQ(hex.join('\n').toStdString(),
              "2026-12-16 12:00:00.000  → 磁盘测试  3A 01 00\n"
              "2026-12-16 12:00:00.003  ←  01 00 FF   +3 ms");
}

TEST_F(TranscriptLines, AHandOffAcrossStorageChunksKeepsEveryByteInOrder) {
    // The first hand-off fills all but 3 bytes of a chunk; the next runs over into another.
    std::vector<std::uint8_t> big(Transcript::kChunkSize - 3, 9);
    received(big);
    // Three of the six bytes fit into the first chunk and three go to the next, yet this remains
    // one event with one line.
    received(bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(transcript.line(1), "12:00:00.000  ←  1 2 3 4 5 6");
    // Two pieces, each contiguous in memory.
    std::vector<std::uint8_t> firsts, sizes;
    transcript.forEachSpan(transcript.event(1), [&](const std::uint8_t* data, std::size_t n) {
        firsts.push_back(data[0]);
        // Narrowed so that the sizes can be compared with the bytes() helper; that works because
        // both are 3, far below 256.
        sizes.push_back(static_cast<std::uint8_t>(n));
    });
    EXPECT_EQ(firsts, bytes({1, 4}));
    EXPECT_EQ(sizes, bytes({3, 3}));
}

TEST_F(TranscriptLines, ASnapshotStaysAsItWasWhileTheTranscriptGoesOnOrIsCleared) {
    received(bytes({1, 2}));
    const Transcript snapshot = transcript.snapshot();
    received(bytes({3}));
    transcript.clear();
    received(bytes({4}));
    // Stops the test here if the snapshot is empty, since the next line reads its first event.
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot.line(0), "12:00:00.000  ←  1 2");
    // Clearing drops the 3 as well, which came after the snapshot, so the transcript begins again
    // with the 4.
    EXPECT_EQ(linesOf(transcript), QStringList{"12:00:00.000  ←  4"});
}

TEST_F(TranscriptLines, ARepeatedLabelIsKeptOnce) {
    for (int i = 0; i < 1000; ++i) command(QStringLiteral("版本查询"), bytes({0x3A, 0x02, 0x00}));
    // Memory per event stays that of the event record: the label is not copied a thousand
    // times.
    EXPECT_EQ(transcript.textOf(transcript.event(999).text), "版本查询");
    // The first and the thousandth event refer to the same stored text; comparing only what
    // textOf() returns would not tell one copy from many.
    EXPECT_EQ(transcript.event(0).text, transcript.event(999).text);
}

// Received bytes the transcript holds where the receive log keeps them, not copied.
class SharedWithTheLog : public TranscriptLines {
  protected:
    // A hand-off as the window records it: appended to the log, the transcript given the
    // log's pieces.
    void shared(const std::vector<std::uint8_t>& data) {
        // The log calls back once for each stretch it stored in one place, so a hand-off that
        // crosses a block gives several pieces. Each comes with a shared pointer, which keeps the
        // bytes alive when the log lets go of them.
        std::vector<SharedBytes> pieces;
        log.appendDecimal(data.data(), data.size(),
                          [&](std::shared_ptr<const std::uint8_t> kept, std::size_t n) {
                              pieces.push_back(SharedBytes{std::move(kept), n});
                          });
        transcript.addReceived(clock.now(), pieces);
    }

    // A member of the derived fixture, so it is destroyed before the transcript that shares its
    // bytes.
    trace::TraceText log;
};

TEST_F(TranscriptLines, WhatAPurgeGaveUpIsAFailureLine) {
    const std::uint8_t sent[] = {0x3A, 0x64, 0x0A};
    struct Case {
        std::span<const std::uint8_t> queued;
        std::size_t earlier;
        bool known;
        const char* line;
    };
    const Case cases[] = {
        {sent, 0, true,
         "12:00:00.000  ✕ given up  3A 64 0A shown as sent, still in the driver; 4B not written"},
        {std::span(sent).last(1), 700, true,
         "12:00:00.000  ✕ given up  700 bytes before 0A shown as sent, still in the driver; 4B "
         "not written"},
        {{}, 0, true, "12:00:00.000  ✕ given up  4B not written"},
        {{},
         0,
         false,
         "12:00:00.000  ✕ given up  4B not written; the driver could not tell how many of the "
         "bytes sent before it still held"},
    };
    for (const auto& c : cases) {
        transcript.clear();
        transcript.addGivenUp(clock.now(), c.queued, c.earlier, c.known, 0x4B);
        ASSERT_EQ(transcript.size(), 1u);
        EXPECT_EQ(transcript.line(0), c.line);
        EXPECT_EQ(transcript.event(0).kind, transcript::EventKind::Failed);
    }
}

TEST_F(SharedWithTheLog, TheLogsEditsAndClearLeaveTheTranscriptAsItWas) {
    shared(bytes({1, 2, 3}));
    command(QStringLiteral("版本查询"), bytes({0x3A, 0x02, 0x00}));
    shared(bytes({4, 5}));
    const QStringList before = linesOf(transcript);
    // The operator types over everything, then clears; new bytes go on arriving.
    log.replace(0, log.size(), u"typed");
    log.clear();
    // These go to the log alone. Were the cleared storage used again while the transcript still
    // refers to it, the nines would turn up in its older lines.
    log.appendDecimal(bytes({9, 9, 9}).data(), 3);
    shared(bytes({6}));
    // The clock stands still in this test, so every answer after the command reads "+0 ms"; the
    // first line has no command before it and shows no time.
    EXPECT_EQ(linesOf(transcript), before + QStringList{"12:00:00.000  ←  6   +0 ms"});
    EXPECT_EQ(before, (QStringList{"12:00:00.000  ←  1 2 3", "12:00:00.000  → 版本查询  3A 02 00",
                                   "12:00:00.000  ←  4 5   +0 ms"}));
}

TEST_F(SharedWithTheLog, AHandOffOverTwoOfTheLogsBlocksIsOneLineInOrder) {
    shared(std::vector<std::uint8_t>(trace::TraceBlock::kByteCapacity - 2, 7));
    // Two bytes fill up the first block and three open the next. The transcript gets two pieces
    // and has to join them into one event.
    shared(bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(transcript.line(1), "12:00:00.000  ←  1 2 3 4 5");
    std::vector<std::size_t> sizes;
    transcript.forEachSpan(transcript.event(1),
                           [&](const std::uint8_t*, std::size_t n) { sizes.push_back(n); });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 3}));
}

TEST_F(SharedWithTheLog, ASnapshotReadsOnAnotherThreadWhileTheLogGoesOnAndIsCleared) {
    // Each hand-off carries its own index as the first byte, so the reader can work out what every
    // line must say.
    for (int i = 0; i < 100; ++i) shared(bytes({i, 13}));
    const Transcript snapshot = transcript.snapshot();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // A capture's writer, reading the snapshot while the window appends into the same blocks.
    std::thread reader([&] {
        // The condition comes last, so at least one full pass over the snapshot is made even if
        // the other thread finishes first.
        do {
            for (std::size_t i = 0; i < snapshot.size(); ++i) {
                if (snapshot.line(i) != QStringLiteral("12:00:00.000  ←  %1 13").arg(i)) ++wrong;
            }
        } while (!done);
    });
    for (int round = 0; round < 200; ++round) {
        shared(bytes({200, 201, 202}));
        command(QStringLiteral("版本查询"), bytes({0x3A, 0x02, 0x00}));
        // Clears after rounds 49, 99, 149 and 199, so the log gives up its blocks several times
        // while the reader may be using them.
        if (round % 50 == 49) log.clear();
    }
    // Must come before join(), since the reader goes round until it sees this.
    done = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(snapshot.size(), 100u);
}

}  // namespace
}  // namespace transcript
