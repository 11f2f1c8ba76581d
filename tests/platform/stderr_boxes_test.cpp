// Boxes for a program without a window: one line each on standard error and to the program's
// callback, never blocking, from any thread; a text's control characters shown, not obeyed.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/stderr_boxes.h"
#include "support/captured_stderr.h"

namespace platform {
namespace {

TEST(StderrBoxes, EachBoxIsOneLineOnStandardErrorAndToTheCallback) {
    std::vector<StderrBoxes::Shown> seen;
    testsupport::CapturedStderr err;
    {
        StderrBoxes boxes(QStringLiteral("kx620m-run"),
                          [&](const StderrBoxes::Shown& shown) { seen.push_back(shown); });
        boxes.notice(QStringLiteral("Open Failed!"), QStringLiteral("no such\ndevice"));
        boxes.simple(QStringLiteral("support text"), QString());
        boxes.owned(QStringLiteral("No CreateThread!"));
        boxes.error(QStringLiteral("bad\x1b[31m"));
    }
    EXPECT_EQ(err.text().toStdString(),
              "kx620m-run: notice: Open Failed! — no such␊device\n"
              "kx620m-run: message: support text\n"
              "kx620m-run: message: No CreateThread!\n"
              "kx620m-run: error: bad␛[31m\n");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, StderrBoxes::Kind::Notice);
    // The callback gets the texts as given; showing them is the program's.
    EXPECT_EQ(seen[0].reason, QStringLiteral("no such\ndevice"));
    EXPECT_EQ(seen[3].kind, StderrBoxes::Kind::Error);
}

TEST(StderrBoxes, NoticesFromSeveralThreadsNeverShareALine) {
    std::mutex mutex;
    int calls = 0;
    testsupport::CapturedStderr err;
    {
        StderrBoxes boxes(QStringLiteral("p"), [&](const StderrBoxes::Shown&) {
            std::lock_guard lock(mutex);
            ++calls;
        });
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&boxes, t] {
                for (int i = 0; i < 200; ++i)
                    boxes.notice(QStringLiteral("ReadFile Error!"), QString::number(t));
            });
        for (auto& thread : threads) thread.join();
    }
    const QStringList lines = err.text().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(calls, 800);
    ASSERT_EQ(lines.size(), 800);
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith("p: notice: ReadFile Error! — "));
}

TEST(StderrBoxes, AProgramMayTakeTheLinesWithoutStandardError) {
    QStringList report;
    testsupport::CapturedStderr err;
    {
        StderrBoxes boxes(
            QStringLiteral("runner"),
            [&](const StderrBoxes::Shown& shown) {
                report << StderrBoxes::lineOf(QStringLiteral("COM3"), shown);
            },
            false);
        boxes.notice(QStringLiteral("Send Failed!"), QStringLiteral("timed out"));
    }
    EXPECT_TRUE(err.text().isEmpty());
    EXPECT_EQ(report, QStringList{QStringLiteral("COM3: notice: Send Failed! — timed out")});
}

}  // namespace
}  // namespace platform
