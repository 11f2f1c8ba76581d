// The compiler: a script's command gives exactly the frame its button gives (the same table,
// the same builders), and whatever the button would refuse stops the script before any port
// opens, named by line and column.
#include "runner/script_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.h"
#include "runner/script_parser.h"

namespace {

using runner::compileScript;
using runner::parseScript;
using runner::PlanStep;
using Bytes = std::vector<std::uint8_t>;

runner::CompileOutcome compiled(const QString& text, const runner::Variables& vars = {}) {
    const auto parsed = parseScript(text);
    EXPECT_TRUE(parsed.errors.empty())
        << text.toStdString() << ": "
        << (parsed.errors.empty() ? std::string() : parsed.errors[0].message.toStdString());
    return compileScript(parsed.script, vars);
}

struct FrameCase {
    const char* name;
    const char16_t* line;
    commands::Command command;  // the button whose frame it must be
    const char16_t* boxText;
};

class CompileCommand : public testing::TestWithParam<FrameCase> {};

TEST_P(CompileCommand, SendsTheFrameAndPausesTheButtonSends) {
    const FrameCase& c = GetParam();
    const auto out =
        compiled(QString::fromUtf16(c.line), {{QStringLiteral("station"), QStringLiteral("07")}});
    ASSERT_TRUE(out.errors.empty()) << out.errors[0].message.toStdString();
    ASSERT_EQ(out.plan.steps.size(), 1u);
    const PlanStep& step = out.plan.steps[0];
    const auto& spec = commands::commandSpec(c.command);
    const auto button = spec.build(spec.code, QString::fromUtf16(c.boxText));
    ASSERT_TRUE(button.failure.isEmpty());
    EXPECT_EQ(step.frame, button.bytes);
    EXPECT_EQ(step.pausesAfter, spec.pausesAfter);
    EXPECT_EQ(step.name, QLatin1String(spec.name));
    EXPECT_EQ(step.label, QString::fromUtf16(spec.label));
    EXPECT_EQ(step.pace, runner::kDefaultPace);
}

const FrameCase kFrames[] = {
    {"DiskTest", u"disk-test", commands::Command::DiskTest, u""},
    {"VersionWithItsPauses", u"version", commands::Command::VersionQuery, u""},
    {"VersionByLabel", u"获取版本号:", commands::Command::VersionQuery, u""},
    {"OpenGbkPath", u"open /数据.TXT", commands::Command::OpenFile, u"/数据.TXT"},
    {"OpenEmpty", u"open \"\"", commands::Command::OpenFile, u""},
    {"CreateFilledIn", u"create /S${station}.TXT", commands::Command::CreateFile, u"/S07.TXT"},
    {"DeleteByLabel", u"删除文件 /OLD.TXT", commands::Command::DeleteFile, u"/OLD.TXT"},
    {"WriteData", u"write \"hello, \\\"world\\\"\"", commands::Command::WriteData,
     u"hello, \"world\""},
    {"ReadCountHex", u"read 0x10", commands::Command::ReadData, u"0x10"},
    {"ReadCountLeadingBlankQuoted", u"read \" 7\"", commands::Command::ReadData, u" 7"},
    {"SeekEndOfFile", u"seek 0xFFFFFFFF", commands::Command::SetPosition, u"0xFFFFFFFF"},
    {"SeekDecimalAbove31Bits", u"seek 4294967295", commands::Command::SetPosition, u"4294967295"},
    {"Close", u"close", commands::Command::CloseFile, u""},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileCommand, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

struct RefusalCase {
    const char* name;
    const char16_t* script;
    const char* expected;  // "L:C message"
};

class CompileRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(CompileRefusal, NamesTheLineAndColumnAndWhatTheButtonWouldSay) {
    const RefusalCase& c = GetParam();
    const auto out = compiled(QString::fromUtf16(c.script));
    ASSERT_FALSE(out.errors.empty());
    const auto& e = out.errors.front();
    EXPECT_EQ(std::to_string(e.at.line) + ":" + std::to_string(e.at.column) + " " +
                  e.message.toStdString(),
              c.expected);
}

const RefusalCase kRefusals[] = {
    {"EmojiHasNoGbkCode", u"open /a😀.TXT",
     "1:6 open: Not sent: 😀 (U+1F600, character 3) has no GBK code"},
    {"ReadOutOfRange", u"read 300", "1:6 read: Out of range: 300 (0 to 255)"},
    {"ReadNegative", u"read -1", "1:6 read: Out of range: -1 (0 to 255)"},
    {"ReadNotANumber", u"read 12abc", "1:6 read: Invalid number: 12abc"},
    {"ReadTrailingBlankQuoted", u"read \"7 \"", "1:6 read: Invalid number: 7 "},
    {"SeekNotANumber", u"  seek abc", "1:8 seek: Invalid number: abc"},
    {"PathTooLong",
     u"set A 0123456789012345678901234567890123456789012345678901234567890123\n"
     u"open ${A}${A}${A}${A}",
     "2:6 open: Too long: 256 bytes (max 255)"},
    {"UndefinedVariable", u"open /${NOPE}.TXT",
     "1:7 ${NOPE} has no value (set it, or give --var NOPE=VALUE)"},
    {"FilledHexNotAByte", u"set B 3G\nsend 3A ${B}", "2:9 not a byte: '3G'"},
    {"FilledDuration", u"set D soon\nwait ${D}",
     "2:6 not a duration: 'soon' (write 500ms, 2s, 250us or 0)"},
    {"FilledCount", u"set N -2\nrepeat ${N}\nend", "2:8 not a count: '-2' (1 or more)"},
    {"ExpectWithoutCommand", u"expect 71 00", "1:1 expect has no command before it in its block"},
    {"ExpectAcrossBlock", u"disk-test\nrepeat 2\n  expect 71 00\nend",
     "3:3 expect has no command before it in its block"},
    {"ExpectAfterBlock", u"disk-test\nrepeat 2\n  read 1\nend\nexpect 71 00",
     "5:1 expect has no command before it in its block"},
    {"SecondExpect", u"disk-test\nexpect 71\nwait 5ms\nexpect 00",
     "4:1 the command of line 1 has an expect already"},
    {"ExpectFilledEmpty", u"set E \"\"\ndisk-test\nexpect ${E}",
     "3:1 expect needs its bytes, or nothing"},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScriptCompiler, TimeoutPaceAndSetApplyFromTheirLineOnAndRepeatsKeepTheirBody) {
    const auto out = compiled(QString::fromUtf16(u"set F /A.TXT\n"
                                                 u"disk-test\n"
                                                 u"expect 71 ??\n"
                                                 u"timeout 250ms\n"
                                                 u"pace 0\n"
                                                 u"test \"files of ${station}\"\n"
                                                 u"  open ${F}\n"
                                                 u"  expect nothing\n"
                                                 u"  set F /B.TXT\n"
                                                 u"  repeat 3\n"
                                                 u"    delete ${F}\n"
                                                 u"    expect 66 00 within 2s\n"
                                                 u"    wait 1.5ms\n"
                                                 u"  end\n"
                                                 u"end\n"
                                                 u"send 3a 0a 00\n"),
                              {{QStringLiteral("station"), QStringLiteral("S1")}});
    ASSERT_TRUE(out.errors.empty()) << out.errors[0].message.toStdString();
    const auto& steps = out.plan.steps;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].pace, runner::kDefaultPace);
    EXPECT_EQ(steps[1].bound, runner::kDefaultTimeout);
    EXPECT_EQ(steps[1].pattern, (runner::Pattern{{0x71, false}, {0, true}}));
    const PlanStep& test = steps[2];
    EXPECT_EQ(test.testName, QStringLiteral("files of S1"));
    ASSERT_EQ(test.body.size(), 3u);
    EXPECT_EQ(test.body[0].frame, (Bytes{0x3A, 0x64, 6, '/', 'A', '.', 'T', 'X', 'T'}));
    EXPECT_EQ(test.body[0].pace.count(), 0);
    EXPECT_TRUE(test.body[1].nothing);
    EXPECT_EQ(test.body[1].bound.count(), 250000);
    const PlanStep& repeat = test.body[2];
    EXPECT_EQ(repeat.count, 3);
    ASSERT_EQ(repeat.body.size(), 3u);
    EXPECT_EQ(repeat.body[0].frame, (Bytes{0x3A, 0x66, 6, '/', 'B', '.', 'T', 'X', 'T'}));
    EXPECT_EQ(repeat.body[1].bound.count(), 2000000);
    EXPECT_EQ(repeat.body[2].duration.count(), 1500);
    EXPECT_EQ(steps[3].frame, (Bytes{0x3A, 0x0A, 0x00}));
    EXPECT_EQ(steps[3].name, QStringLiteral("send"));
    // A raw frame has none of the version query's pauses: only the named command has them.
    EXPECT_EQ(steps[3].pausesAfter, (std::array<std::chrono::milliseconds, 3>{}));
    EXPECT_EQ(runner::expectCount(steps), 1 + 1 + 3);
}

}  // namespace
