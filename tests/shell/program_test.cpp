// The built programs themselves: the tool starts and shows its window; without a display it
// says so in one line and fails instead of crashing; both answer --help and --version
// without a display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <ostream>

namespace {

// Starts from a copy of the test's own environment, so the child keeps its search paths and
// everything else it needs, and loses just the given names. Removing a name that is not set does
// nothing.
QProcessEnvironment environmentWithout(const QStringList& names) {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto& name : names) env.remove(name);
    return env;
}

TEST(Program, WithoutADisplayItSaysHowToRunIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows always has its desktop";
#endif
    QProcess program;
    program.setProcessEnvironment(
        environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    program.start(QStringLiteral(KX_PROGRAM_PATH), {});
    // False means the program never started or was still running after 30 seconds. There is no
    // exit code worth reading then, so the test stops here.
    ASSERT_TRUE(program.waitForFinished(30000));
    // A crash is told apart here, because the exit code means nothing after one.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QString err = QString::fromUtf8(program.readAllStandardError()).trimmed();
    // The final line end went with trimmed(), so a line break still in the text means a second
    // line.
    EXPECT_FALSE(err.contains('\n')) << err.toStdString();
    // The installed command first: a package user has no scripts/run.
    EXPECT_TRUE(err.contains("'xvfb-run -a kx620m'")) << err.toStdString();
}

TEST(Program, StartsAndKeepsRunning) {
    QProcess program;
    auto env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform needs no display, so this also runs on a build machine without one.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KX_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // Here the timeout is the pass: the program must still be running after 1.5 seconds. If it
    // ended early, its error output goes into the failure message.
    EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
    program.kill();
    // Waits for the killed process to end, so that the QProcess is not destroyed while its child
    // still runs.
    program.waitForFinished(10000);
}

// One run of one program. The name becomes the end of the test's name, so it must be unique among
// the cases and hold only letters, digits and underscores.
struct CommandLineCase {
    const char* name;
    const char* program;
    const char* argument;
    const char* firstLine;
};

// GoogleTest finds this by its name and the argument's type; without it a case would be printed as
// raw bytes, mostly pointers that can change between runs.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << c.argument;
}

class ProgramCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ProgramCommandLine, AnswersAndExitsWithoutADisplay) {
    const auto& c = GetParam();
    QProcess program;
    program.setProcessEnvironment(
        environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    program.start(QString::fromUtf8(c.program), {QString::fromUtf8(c.argument)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // Windows ends its console lines with \r\n.
    const QString out = QString::fromUtf8(program.readAllStandardOutput()).remove('\r');
    // Takes the text before the first line break, so the help cases fix the usage line and leave
    // the lines after it free to change.
    EXPECT_EQ(out.section('\n', 0, 0), QString::fromUtf8(c.firstLine)) << out.toStdString();
}

const CommandLineCase kCommandLineCases[] = {
    {"ToolVersion", KX_PROGRAM_PATH, "--version", "kx620m " KX_VERSION},
    {"ToolHelp", KX_PROGRAM_PATH, "--help", "Usage: kx620m [--help | --version]"},
    {"ToolShortHelp", KX_PROGRAM_PATH, "-h", "Usage: kx620m [--help | --version]"},
#ifdef KX_PEER_PATH  // the peer is a program of the POSIX builds only
    {"PeerVersion", KX_PEER_PATH, "--version", "kx-peer " KX_VERSION},
    {"PeerHelp", KX_PEER_PATH, "--help",
     "Usage: kx-peer [--replay SAVED.log | --help | --version]"},
#endif
};

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramCommandLine, ::testing::ValuesIn(kCommandLineCases),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) {
                             return info.param.name;
                         });

#ifdef KX_PEER_PATH
TEST(ProgramCommandLine, PeerRefusesAnUnknownArgument) {
    QProcess peer;
    peer.start(QStringLiteral(KX_PEER_PATH), {QStringLiteral("--port")});
    ASSERT_TRUE(peer.waitForFinished(30000));
    // The test gives no signal, so the peer must end by itself, with a code that differs from the
    // 0 of an answered --help.
    EXPECT_EQ(peer.exitCode(), 2);
    EXPECT_TRUE(peer.readAllStandardError().contains("--help"));
}
#endif

}  // namespace
