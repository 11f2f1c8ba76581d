// kx620m-run's command line and stations file: what runs, and the usage errors that end the
// program with 2 before anything is opened.
#include "runner/run_options.h"

#include <gtest/gtest.h>

namespace {

using runner::Answer;
using runner::RunOptions;

std::variant<RunOptions, Answer> parse(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args) list << QString::fromUtf8(a);
    return runner::parseRunArguments(list);
}

TEST(RunOptions, StationsSettingsAndReports) {
    const auto got =
        parse({"check.kxs", "--port", "ttyUSB0", "--port", "/dev/pts/3", "--baud", "115200",
               "--parity", "even", "--stop-bits", "1.5", "--var", "FILE=/A B", "--jsonl", "-",
               "--junit", "报告.xml", "--fail-fast", "--quiet"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(got));
    const RunOptions& o = std::get<RunOptions>(got);
    EXPECT_EQ(o.script, QStringLiteral("check.kxs"));
    ASSERT_EQ(o.stations.size(), 2u);
    EXPECT_EQ(o.stations[0].name, QStringLiteral("01"));
    EXPECT_EQ(o.stations[1].port, QStringLiteral("/dev/pts/3"));
    EXPECT_EQ(o.baud, QStringLiteral("115200"));
    EXPECT_EQ(o.dataBits, QStringLiteral("8"));
    EXPECT_EQ(o.parity, platform::Parity::Even);
    EXPECT_EQ(o.stopBits, platform::StopBits::OnePointFive);
    EXPECT_EQ(o.variables.at(QStringLiteral("FILE")), QStringLiteral("/A B"));
    EXPECT_EQ(o.jsonl, QStringLiteral("-"));
    EXPECT_EQ(o.junit, QStringLiteral("报告.xml"));
    EXPECT_TRUE(o.failFast && o.quiet && !o.check);

    const auto check = parse({"--check", "check.kxs"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(check));
    EXPECT_TRUE(std::get<RunOptions>(check).check);
    EXPECT_EQ(runner::stationName(0, 5), QStringLiteral("01"));
    EXPECT_EQ(runner::stationName(99, 100), QStringLiteral("100"));
    EXPECT_EQ(runner::stationName(6, 100), QStringLiteral("007"));
}

TEST(RunOptions, UsageErrorsEndWithTwoOnStandardError) {
    const struct {
        std::initializer_list<const char*> args;
        const char* message;
    } cases[] = {
        {{}, "no script given"},
        {{"a.kxs"}, "no station: give --port PORT or --stations FILE"},
        {{"a.kxs", "--port"}, "--port needs a port"},
        {{"a.kxs", "b.kxs", "--port", "x"}, "one script only ('a.kxs' and 'b.kxs')"},
        {{"a.kxs", "--port", "x", "--stations", "s"}, "--port and --stations do not go together"},
        {{"a.kxs", "--port", "x", "--parity", "high"},
         "--parity high: none, odd, even, mark or space"},
        {{"a.kxs", "--port", "x", "--stop-bits", "3"}, "--stop-bits 3: 1, 1.5 or 2"},
        {{"a.kxs", "--port", "x", "--var", "=x"}, "--var =x: not NAME=VALUE"},
        {{"a.kxs", "--port", "x", "--var", "port=x"}, "--var port=x: ${port} is the run's own"},
        {{"a.kxs", "--port", "x", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--from-transcript", "t.log", "a.kxs"}, "--from-transcript takes no script"},
    };
    for (const auto& c : cases) {
        QStringList list;
        for (const char* a : c.args) list << QString::fromUtf8(a);
        const auto got = runner::parseRunArguments(list);
        ASSERT_TRUE(std::holds_alternative<Answer>(got)) << c.message;
        const Answer& a = std::get<Answer>(got);
        EXPECT_EQ(a.exitCode, 2);
        EXPECT_TRUE(a.toStandardError);
        EXPECT_EQ(
            a.text,
            QStringLiteral("kx620m-run: %1 (try --help)\n").arg(QString::fromUtf8(c.message)));
    }
    const auto help = parse({"x", "--help"});
    ASSERT_TRUE(std::holds_alternative<Answer>(help));
    EXPECT_EQ(std::get<Answer>(help).exitCode, 0);
    EXPECT_TRUE(std::get<Answer>(help).text.contains(QStringLiteral("Exit status")));
}

TEST(StationsFile, OneStationALineWithItsVariables) {
    const auto ok = runner::parseStationsFile(
        QStringLiteral("# bench 2\n"
                       "left   /dev/ttyUSB0  FILE=/L.TXT\n"
                       "\n"
                       "right  COM7  FILE=\"/R #2.TXT\" N=3   # the far one\r\n"),
        QStringLiteral("s.txt"));
    ASSERT_TRUE(ok.errors.isEmpty()) << ok.errors.join(u'\n').toStdString();
    ASSERT_EQ(ok.stations.size(), 2u);
    EXPECT_EQ(ok.stations[0].name, QStringLiteral("left"));
    EXPECT_EQ(ok.stations[0].variables.at(QStringLiteral("FILE")), QStringLiteral("/L.TXT"));
    EXPECT_EQ(ok.stations[1].port, QStringLiteral("COM7"));
    EXPECT_EQ(ok.stations[1].variables.at(QStringLiteral("FILE")), QStringLiteral("/R #2.TXT"));
    EXPECT_EQ(ok.stations[1].variables.at(QStringLiteral("N")), QStringLiteral("3"));

    const auto bad = runner::parseStationsFile(
        QStringLiteral("a /dev/x\nlonely\na /dev/y\nb /dev/z 9=1\nc /dev/q X=\"open\n"),
        QStringLiteral("s.txt"));
    EXPECT_EQ(bad.errors,
              (QStringList{QStringLiteral("s.txt:2:1: a station needs a name and a port"),
                           QStringLiteral("s.txt:3:1: station a is named twice"),
                           QStringLiteral("s.txt:4:10: not NAME=VALUE: '9=1'"),
                           QStringLiteral("s.txt:5:10: the quote is not closed")}));
    EXPECT_EQ(runner::parseStationsFile(QStringLiteral("# none\n"), QStringLiteral("e")).errors,
              QStringList{QStringLiteral("e: no station in it")});
}

}  // namespace
