// The real desktop services where no web browser can be found: the refusal carries the
// reason Qt gives, which otherwise only reaches the message log.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/qt/qt_desktop_services.h"

namespace platform {
namespace {

// Windows hands every web address to the shell, which always has an answer; only the X11
// desktop can find no browser at all.
#ifndef _WIN32
QStringList logged;
void record(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

TEST(QtDesktopServices, ARefusedOpenSaysWhyAndStillLogsIt) {
    // No browser named, none on the path.
    QTemporaryDir emptyPath;
    ASSERT_TRUE(emptyPath.isValid());
    ::setenv("PATH", emptyPath.path().toLocal8Bit().constData(), 1);
    ::unsetenv("BROWSER");
    ::unsetenv("DEFAULT_BROWSER");
    const QtMessageHandler before = qInstallMessageHandler(record);

    QtDesktopServices desktop;
    const QString address = QStringLiteral("https://www.example.com/support");
    const Status opened = desktop.openUrl(address);
    ASSERT_FALSE(opened.ok());
    const QString reason = QString::fromStdString(opened.error().message);
    EXPECT_TRUE(reason.contains(address)) << reason.toStdString();
    // The warning still went where warnings went, and goes there afterwards too.
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(reason.contains(logged.front())) << logged.front().toStdString();
    qWarning("after");
    EXPECT_EQ(logged.back(), "after");

    qInstallMessageHandler(before);
}
#endif

}  // namespace
}  // namespace platform
