// Background saves and copies of a log report at the right of the status bar, never on the
// status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <vector>

#include "platform/fakes/fake_clock.h"
#include "shell/task_progress.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"
#include "trace/fake_save_dialogs.h"
#include "trace/trace_pane.h"
#include "transcript/transcript_window.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using trace::testing::FakeSaveDialogs;

TEST_F(WindowTest, ProgressShowsAtTheStatusBarsRightWithoutTouchingTheStatusLine) {
    QTemporaryDir dir;
    FakeSaveDialogs dialogs;
    ui().Memo2->setSaveDialogs(&dialogs);
    // Large enough that the save is still under way when saveTo() returns, which the visibility
    // check right after it relies on.
    std::vector<std::uint8_t> bytes(300000, 0x5A);
    ui().Memo2->appendDecimal(bytes.data(), bytes.size());
    form->setStatus("Receiving Data...");
    auto* bar = ui().StatusBar1->findChild<QProgressBar*>("TaskProgress");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The spy must exist before the save starts, or a quick finish would go unseen.
    QSignalSpy done(ui().Memo2, &trace::TracePane::saveFinished);
    ASSERT_TRUE(ui().Memo2->saveTo(dir.filePath("receive.txt")));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->format().startsWith("receive.txt"));
    // wait() returns only for a signal that comes after it is called, so one that has already
    // arrived is looked for first.
    ASSERT_TRUE(done.count() > 0 || done.wait(30000));
    // Handles events still pending after the signal before the bar is expected to be hidden.
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(status(), "Receiving Data...");
    EXPECT_EQ(testsupport::contentsOf(dir.filePath("receive.txt").toStdString()),
              ui().Memo2->text().toStdString());
}

TEST(TaskProgressOfTheTranscript, AFindShowsWhileItRunsAndGoesWithItsResult) {
    platform::fakes::FakeClock clock;
    transcript::Transcript lines;
    const std::uint8_t reply[] = {100, 13};
    for (int i = 0; i < 50000; ++i) lines.addReceived(clock.now(), reply, sizeof reply);
    transcript::TranscriptWindow window(lines);
    QWidget status;
    auto* bar = new TaskProgress(&status);
    bar->watchTasks(&window);
    status.show();
    window.appended();
    QSignalSpy found(&window, &transcript::TranscriptWindow::findFinished);
    window.findChild<QLineEdit*>(QStringLiteral("findText"))->setText(QStringLiteral("absent"));
    window.findNext(false);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->format().startsWith(QStringLiteral("Finding"))) << bar->format().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !found.isEmpty(); }, std::chrono::minutes(2)));
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace shell::testing
