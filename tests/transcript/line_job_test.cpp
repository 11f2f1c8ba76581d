// A find and a copy on a big transcript run on a thread of their own: the window goes on
// handling events meanwhile, the result arrives on the UI thread, and a new find, an edit of
// the find text or a clear supersedes what is running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>

#include "platform/fakes/fake_clock.h"
#include "platform/manual_reset_event.h"
#include "support/wait_until.h"
#include "transcript/transcript_window.h"

namespace transcript {
namespace {

using std::chrono::milliseconds;
using testsupport::waitUntil;

// A hang guard for a gate the test itself opens, not a measure of anything.
constexpr milliseconds kGuard{120000};

class BigTranscript : public ::testing::Test {
  protected:
    static constexpr std::size_t kLines = 200000;

    BigTranscript() : window(transcript) {
        transcript.setTimeZone(QTimeZone::utc());
        const std::uint8_t reply[] = {100, 13};
        for (std::size_t i = 0; i < kLines; ++i) {
            transcript.addReceived(clock.now(), reply, sizeof reply);
            if (i % 1000 == 0) clock.advance(milliseconds(1));
        }
        window.show();
        window.appended();
        window.view()->updateNow();
    }

    void note(const QString& text) {
        transcript.addNote(clock.now(), text);
        window.appended();
    }
    void find(const QString& text, bool backwards = false) {
        window.findChild<QLineEdit*>(QStringLiteral("findText"))->setText(text);
        window.findNext(backwards);
    }
    QString findState() const {
        return window.findChild<QLabel*>(QStringLiteral("findState"))->text();
    }

    platform::fakes::FakeClock clock;
    Transcript transcript;
    TranscriptWindow window;
};

TEST_F(BigTranscript, TheWindowHandlesEventsWhileAFindRunsAndTheFoundLineArrivesOnItsThread) {
    note(QStringLiteral("the needle"));  // the last line
    // The find waits in the middle of its lines until the UI thread has handled events.
    auto gate = std::make_shared<platform::ManualResetEvent>(false);
    auto gateTimedOut = std::make_shared<std::atomic<bool>>(false);
    // Opened whatever happens, so that a failed assertion does not leave the find waiting.
    const std::unique_ptr<void, std::function<void(void*)>> opener(gate.get(),
                                                                   [gate](void*) { gate->set(); });
    auto paced = std::make_shared<std::atomic<int>>(0);
    window.setFindPace([gate, gateTimedOut, paced] {
        if ((*paced)++ == 0 && gate->waitFor(kGuard) != platform::WaitResult::Signalled)
            *gateTimedOut = true;
    });
    QSignalSpy found(&window, &TranscriptWindow::findFinished);
    find(QStringLiteral("NEEDLE"));
    ASSERT_TRUE(window.finding());

    // Meanwhile: a timer fires, keys reach the find box, the transcript grows (the find reads
    // a snapshot of it).
    bool timerFired = false;
    QTimer::singleShot(0, &window, [&] { timerFired = true; });
    ASSERT_TRUE(waitUntil([&] { return timerFired && *paced > 0; }, kGuard));
    auto* findText = window.findChild<QLineEdit*>(QStringLiteral("findText"));
    QTest::keyClick(findText, Qt::Key_End);
    const std::uint8_t more[] = {1, 2, 3};
    for (int i = 0; i < 1000; ++i) transcript.addReceived(clock.now(), more, sizeof more);
    window.appended();
    QCoreApplication::processEvents();
    EXPECT_TRUE(found.isEmpty());  // the find is still held at its gate
    EXPECT_TRUE(window.finding());
    EXPECT_TRUE(findState().startsWith(QStringLiteral("Searching"))) << findState().toStdString();

    gate->set();
    ASSERT_TRUE(waitUntil([&] { return !found.isEmpty(); }, kGuard));
    EXPECT_FALSE(*gateTimedOut);
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(found.front().front().value<std::int64_t>(), static_cast<std::int64_t>(kLines));
    EXPECT_EQ(window.view()->currentLine(), static_cast<std::int64_t>(kLines));
    EXPECT_FALSE(window.finding());
    EXPECT_TRUE(findState().isEmpty());
}

TEST_F(BigTranscript, ANewFindSupersedesTheOneRunning) {
    note(QStringLiteral("first needle"));
    note(QStringLiteral("second needle"));
    QSignalSpy found(&window, &TranscriptWindow::findFinished);
    find(QStringLiteral("first needle"));
    find(QStringLiteral("second needle"));
    ASSERT_TRUE(waitUntil([&] { return !window.finding(); }, kGuard));
    // Only the second's result arrives: the first was given up with its result.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front().front().value<std::int64_t>(), static_cast<std::int64_t>(kLines + 1));
    EXPECT_EQ(window.view()->currentLine(), static_cast<std::int64_t>(kLines + 1));
}

TEST_F(BigTranscript, AnEditOfTheTextOrAClearGivesTheFindUp) {
    note(QStringLiteral("the needle"));
    QSignalSpy found(&window, &TranscriptWindow::findFinished);
    find(QStringLiteral("the needle"));
    auto* findText = window.findChild<QLineEdit*>(QStringLiteral("findText"));
    QTest::keyClick(findText, Qt::Key_X);
    EXPECT_FALSE(window.finding());

    find(QStringLiteral("the needle"));
    ASSERT_TRUE(window.finding());
    transcript.clear();
    window.cleared();
    EXPECT_FALSE(window.finding());
    // A find after them is the only one heard of.
    note(QStringLiteral("after the clear"));
    find(QStringLiteral("after the clear"));
    ASSERT_TRUE(waitUntil([&] { return !window.finding(); }, kGuard));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front().front().value<std::int64_t>(), 0);
}

TEST_F(BigTranscript, NotFoundSaysSoAndKeepsTheLine) {
    window.view()->setCurrentLine(5);
    QSignalSpy found(&window, &TranscriptWindow::findFinished);
    find(QStringLiteral("no such text"));
    ASSERT_TRUE(waitUntil([&] { return !found.isEmpty(); }, kGuard));
    EXPECT_EQ(found.front().front().value<std::int64_t>(), -1);
    EXPECT_EQ(findState(), QStringLiteral("Not found"));
    EXPECT_EQ(window.view()->currentLine(), 5);
}

TEST_F(BigTranscript, ACopyOfEveryLineReachesTheClipboardFromTheBackground) {
    TranscriptView& view = *window.view();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy finished(&view, &TranscriptView::copyFinished);
    QSignalSpy tasks(&view, &TranscriptView::backgroundTaskFinished);
    view.selectAll();
    view.copy();
    ASSERT_TRUE(view.copying());
    // A line appended meanwhile is not in the copy: it is of the lines selected.
    note(QStringLiteral("later"));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, kGuard));
    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text.count(u'\n'), static_cast<qsizetype>(kLines) - 1);
    EXPECT_TRUE(text.startsWith(transcript.line(0) + u'\n'));
    EXPECT_TRUE(text.endsWith(u'\n' + transcript.line(kLines - 1)));
    EXPECT_EQ(tasks.size(), 1);
    EXPECT_FALSE(view.copying());
}

TEST_F(BigTranscript, AClearGivesACopyUpAndANewCopySupersedesIt) {
    TranscriptView& view = *window.view();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy finished(&view, &TranscriptView::copyFinished);
    view.selectAll();
    view.copy();
    transcript.clear();
    window.cleared();
    EXPECT_FALSE(view.copying());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    note(QStringLiteral("one"));
    note(QStringLiteral("two"));
    view.updateNow();
    view.selectAll();
    view.copy();  // small: at once
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), transcript.line(0) + u'\n' + transcript.line(1));
}

}  // namespace
}  // namespace transcript
