// The built program itself: it starts and shows its window; without a display it says so
// in one line and fails instead of crashing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

QProcessEnvironment environmentWithout(const QStringList& names) {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto& name : names) env.remove(name);
    return env;
}

TEST(Program, WithoutADisplayItSaysHowToRunIt) {
    QProcess program;
    program.setProcessEnvironment(
        environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    program.start(QStringLiteral(KX_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QString err = QString::fromUtf8(program.readAllStandardError()).trimmed();
    EXPECT_FALSE(err.contains('\n')) << err.toStdString();
    EXPECT_TRUE(err.contains("xvfb-run")) << err.toStdString();
}

TEST(Program, StartsAndKeepsRunning) {
    QProcess program;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KX_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished(10000);
}

}  // namespace
