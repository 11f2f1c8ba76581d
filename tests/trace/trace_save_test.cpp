// Saving a log and copying a large selection: in the background, the true text, failures
// told with their reason, progress at the status bar's right.
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <iostream>

#include "trace/fake_save_dialogs.h"
#include "trace/save_dialogs.h"
#include "trace/trace_format.h"
#include "trace/trace_pane.h"

namespace trace::testing {
namespace {

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A send log and a receive log's worth: labels, hex and decimal traces, an operator's note.
void fill(TracePane& pane) {
    std::vector<std::uint8_t> bytes(300000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    pane.appendLine("打开文件");
    for (std::uint8_t b : {0x3A, 0x64, 0x0D}) pane.appendHex(b);
    pane.appendDecimal(bytes.data(), bytes.size());
    pane.setSelection(100, 100);
    pane.setFocus();
    QTest::keyClicks(&pane, "note");
}

bool waitFinished(QSignalSpy& spy) {
    return spy.count() > 0 || spy.wait(30000);
}

TEST(TraceSave, SaveWritesTheTrueTextWhileAppendsGoOn) {
    QTemporaryDir dir;
    TracePane pane;
    pane.setObjectName("Memo2");
    FakeSaveDialogs dialogs;
    pane.setSaveDialogs(&dialogs);
    fill(pane);
    const QString expected = pane.text();
    dialogs.answer = dir.filePath("log.txt");
    QSignalSpy progress(&pane, &TracePane::backgroundTaskProgress);
    QSignalSpy done(&pane, &TracePane::saveFinished);

    std::unique_ptr<QMenu> menu(pane.createStandardContextMenu());
    menu->findChild<QAction*>("save-log")->trigger();
    EXPECT_TRUE(pane.busy());
    EXPECT_TRUE(dialogs.suggested.startsWith("Memo2-"));
    // The save writes the log as it was when it began.
    const std::uint8_t more[] = {1, 2, 3};
    pane.appendDecimal(more, std::size(more));
    ASSERT_TRUE(waitFinished(done));
    EXPECT_EQ(done.at(0).at(0).toBool(), true);
    EXPECT_TRUE(fileContent(dir.filePath("log.txt")) == expected.toUtf8());
    EXPECT_FALSE(pane.busy());
    EXPECT_TRUE(dialogs.failures.isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().at(0).toString(), "log.txt");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.txt"});

    // Cancelled: nothing happens.
    dialogs.answer.clear();
    pane.save();
    EXPECT_FALSE(pane.busy());
}

TEST(TraceSave, AFailedSaveSaysWhyAndLeavesNoFile) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("kept.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {dir.filePath("no-such-dir/log.txt"), "No such file or directory"},
        {dir.path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        TracePane pane;
        FakeSaveDialogs dialogs;
        pane.setSaveDialogs(&dialogs);
        pane.appendAtEnd("12  ");
        QSignalSpy done(&pane, &TracePane::saveFinished);
        ASSERT_TRUE(pane.saveTo(c.path));
        ASSERT_TRUE(waitFinished(done));
        EXPECT_FALSE(done.at(0).at(0).toBool());
        ASSERT_EQ(dialogs.failures.size(), 1);
        EXPECT_TRUE(dialogs.failures[0].startsWith("Save failed: "));
        EXPECT_TRUE(dialogs.failures[0].contains(c.reason)) << dialogs.failures[0].toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.txt"});
    EXPECT_EQ(fileContent(dir.filePath("kept.txt")), "old");
}

#ifndef _WIN32  // no device node or FIFO lives in a Windows folder
// Mended: "Save…" onto a character device, the overwrite answered Yes, replaced the node with
// a regular file of the log. A device or FIFO is written in place and keeps its node; its
// failure is told as any other. A copy of /dev/full where the test may make one (root), else a
// FIFO that nobody reads.
TEST(TraceSave, ASaveNeverReplacesADevice) {
    QTemporaryDir dir;
    const QString path = dir.filePath("device");
    const QByteArray name = QFile::encodeName(path);
    QString reason = "No space left on device";
    mode_t type = S_IFCHR;
    if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        std::cout << "no character device can be made here (mknod needs root): a FIFO instead\n";
        ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
        reason = "a FIFO that no program reads from";
        type = S_IFIFO;
    }
    TracePane pane;
    FakeSaveDialogs dialogs;
    pane.setSaveDialogs(&dialogs);
    pane.appendAtEnd("12  ");
    QSignalSpy done(&pane, &TracePane::saveFinished);
    ASSERT_TRUE(pane.saveTo(path));
    ASSERT_TRUE(waitFinished(done));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.failures.size(), 1);
    EXPECT_EQ(dialogs.failures[0], "Save failed: " + path + ": " + reason +
                                       (type == S_IFIFO ? "; nothing was saved" : ""));
    struct stat after {};
    ASSERT_EQ(::lstat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, type) << "the node was replaced";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"device"});
}

// Mended: a save onto the open port's own device wrote the log onto the line. The port here
// is /dev/null, a character device every test may open.
TEST(TraceSave, ASaveOntoTheOpenPortsDeviceIsRefused) {
    TracePane pane;
    FakeSaveDialogs dialogs;
    pane.setSaveDialogs(&dialogs);
    pane.appendAtEnd("12  ");
    pane.setOpenPort(QStringLiteral("/dev/null"));
    QSignalSpy done(&pane, &TracePane::saveFinished);
    ASSERT_TRUE(pane.saveTo(QStringLiteral("/dev/null")));
    ASSERT_TRUE(waitFinished(done));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.failures.size(), 1);
    EXPECT_TRUE(dialogs.failures[0].startsWith(
        "Save failed: /dev/null: the device of the open port (/dev/null)"))
        << dialogs.failures[0].toStdString();
    // With no port open it is written as any device is.
    pane.setOpenPort(QString());
    ASSERT_TRUE(pane.saveTo(QStringLiteral("/dev/null")));
    ASSERT_TRUE(done.count() > 1 || done.wait(30000));
    EXPECT_TRUE(done.at(1).at(0).toBool());
}
#endif

TEST(TraceCopy, ALargeSelectionIsCopiedWholeInTheBackgroundAndSurvivesACut) {
    TracePane pane;
    std::vector<std::uint8_t> bytes(1500000);  // about 7 M characters
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    pane.appendDecimal(bytes.data(), bytes.size());
    const QString expected = pane.text(10, pane.characterCount() - 10);
    QSignalSpy done(&pane, &TracePane::copyFinished);
    QApplication::clipboard()->clear();
    pane.setSelection(10, pane.characterCount() - 10);
    pane.cut();
    EXPECT_EQ(pane.characterCount(), 20);
    ASSERT_TRUE(waitFinished(done));
    EXPECT_TRUE(QApplication::clipboard()->text() == expected);
}

}  // namespace
}  // namespace trace::testing
