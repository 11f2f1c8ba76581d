// A recorded session turned into a script: the transcript's own lines in (as the window saves
// and captures them, decimal or hex), a script out that sends exactly the recorded frames and
// expects the recorded replies.
#include "runner/transcript_script.h"

#include <gtest/gtest.h>
#include <QStringDecoder>

#include "runner/script_compiler.h"
#include "runner/script_parser.h"

namespace {

using runner::readTranscript;
using runner::scriptFromTranscript;
using Bytes = std::vector<std::uint8_t>;

// The script's statements without its comments and blank lines, one a line.
std::string statementsOf(const QString& script) {
    QStringList out;
    for (const QString& line : script.split(u'\n')) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#')) continue;
        out << line;
    }
    return out.join(u'\n').toStdString();
}

// The GBK path's command: named where Qt can read GBK back (ICU; not Qt for Windows built
// without it), else the bytes as they went, never a guess.
QString gbkPathStatement() {
    if (QStringDecoder("GBK").isValid()) return QStringLiteral("open \"/数据 #\"");
    return QStringLiteral("send 3A 64 07 2F CA FD BE DD 20 23");
}

std::string lines(const QStringList& list) {
    return list.join(u'\n').toStdString();
}

// Every frame the script sends, in order, repeats unrolled.
void framesOf(const std::vector<runner::PlanStep>& steps, std::vector<Bytes>& out) {
    for (const auto& s : steps) {
        if (s.kind == runner::PlanStep::Kind::Command) out.push_back(s.frame);
        for (int i = 0; s.kind == runner::PlanStep::Kind::Repeat && i < s.count; ++i)
            framesOf(s.body, out);
        if (s.kind == runner::PlanStep::Kind::Test) framesOf(s.body, out);
    }
}

TEST(TranscriptScript, TheReadmeSampleBecomesNamedCommandsExpectsWaitsAndComments) {
    const QString transcript = QString::fromUtf16(
        u"12:00:01.234  → 打开文件  3A 64 0D 2F 4B 45 53 54 52 4F 4E 41 2E 54 58 54\n"
        u"12:00:01.246  ←  100 13   +12 ms\n"
        u"12:00:01.450  → 获取版本号 (repeat)  3A 0A 00\n"
        u"12:00:02.458  ✕ ReadFile Error!  /dev/ttyUSB0: the device hung up; the link ended\n"
        u"12:00:04.107  ● reopened /dev/ttyUSB0  115200 baud, 8 data bits, no parity, 1 stop "
        u"bit\n");
    const auto reading = readTranscript(transcript);
    EXPECT_TRUE(reading.problems.isEmpty());
    const QString script = scriptFromTranscript(reading, QStringLiteral("saved.log"));
    EXPECT_EQ(
        statementsOf(script),
        lines(QStringList{QStringLiteral("open /KESTRONA.TXT"),
                          QStringLiteral("expect 64 0D within 100ms"), QStringLiteral("wait 204ms"),
                          // A tick sends the frame without the version query's pauses.
                          QStringLiteral("send 3A 0A 00")}));
    EXPECT_TRUE(script.contains(
        QStringLiteral("# ✕ ReadFile Error!  /dev/ttyUSB0: the device hung up; the link ended\n"
                       "# ● reopened /dev/ttyUSB0")));
}

TEST(TranscriptScript, ReadsDatesHexRepliesAndRepeatTicksAndTheScriptSendsTheRecordedFrames) {
    const QString transcript = QString::fromUtf16(
        u"2026-12-16 23:59:59.900  ● opened /dev/pts/3  115200 baud, 8 data bits, no parity, 1 "
        u"stop bit\n"
        u"2026-12-16 23:59:59.950  → 测试U盘是否连接:  3A 71 00\n"
        u"2026-12-16 23:59:59.990  ←  71 00   +37 ms\n"
        u"2026-12-17 00:00:00.200  → 获取版本号 (repeat)  3A 0A 00\n"
        u"2026-12-17 00:00:00.215  ←  0A 00   +12 ms\n"
        u"2026-12-17 00:00:00.400  → 获取版本号 (repeat)  3A 0A 00\n"
        u"2026-12-17 00:00:00.410  ←  0A   +7 ms\n"
        u"2026-12-17 00:00:00.420  ←  00   +17 ms\n"
        u"2026-12-17 00:00:00.600  → 获取版本号 (repeat)  3A 0A 00\n"
        u"2026-12-17 00:00:00.614  ←  0A 00   +11 ms\n"
        u"2026-12-17 00:00:01.000  → 写数据:  3A 7C 06 05 68 65 6C 6C 6F\n"
        u"2026-12-17 00:00:01.020  ←  7C 06   +11 ms\n"
        u"2026-12-17 00:00:01.100  → 读数据:  3A 7B 01 10\n"
        u"2026-12-17 00:00:01.300  → 数据定位  3A 7A 04 FF FF FF FF\n"
        u"2026-12-17 00:00:01.310  ←  7A 04   +2 ms\n"
        u"2026-12-17 00:00:01.400  → 打开文件  3A 64 07 2F CA FD BE DD 20 23\n"
        u"2026-12-17 00:00:01.500  → 打开文件\n"
        u"2026-12-17 00:00:01.600  → 关闭文件：  3A 67 01 00\n"
        u"not a line of the transcript\n");
    const auto reading = readTranscript(transcript);
    ASSERT_EQ(reading.problems, QStringList{QStringLiteral("line 19: not a transcript line")});
    const QString script = scriptFromTranscript(reading, QStringLiteral("capture.log"));
    EXPECT_EQ(
        statementsOf(script),
        lines(QStringList{
            QStringLiteral("disk-test"), QStringLiteral("expect 71 00 within 120ms"),
            QStringLiteral("wait 210ms"),
            QStringLiteral("repeat 3  # the repeat test's ticks, line 4 on"),
            QStringLiteral("    send 3A 0A 00"), QStringLiteral("    expect 0A 00 within 100ms"),
            QStringLiteral("    wait 185ms"), QStringLiteral("end"), QStringLiteral("wait 386ms"),
            QStringLiteral("write hello"), QStringLiteral("expect 7C 06 within 100ms"),
            QStringLiteral("wait 80ms"), QStringLiteral("read 16"), QStringLiteral("wait 196ms"),
            QStringLiteral("seek 4294967295"), QStringLiteral("expect 7A 04 within 100ms"),
            QStringLiteral("wait 90ms"), gbkPathStatement(), QStringLiteral("wait 90ms"),
            QStringLiteral("wait 100ms"),
            // Not what any button sends: kept as the bytes.
            QStringLiteral("send 3A 67 01 00")}));
    EXPECT_TRUE(script.contains(QStringLiteral("# 打开文件: nothing was sent")));

    // What the script sends is what was recorded, byte for byte.
    const auto parsed = runner::parseScript(script);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].message.toStdString();
    const auto compiled = runner::compileScript(parsed.script, {});
    ASSERT_TRUE(compiled.errors.empty()) << compiled.errors[0].message.toStdString();
    std::vector<Bytes> sent;
    framesOf(compiled.plan.steps, sent);
    std::vector<Bytes> recorded;
    for (const auto& e : reading.entries) {
        if (e.kind == runner::TranscriptEntry::Kind::Command && !e.bytes.empty())
            recorded.push_back(e.bytes);
    }
    EXPECT_EQ(sent, recorded);
}

TEST(TranscriptScript, AFrameIsNamedOnlyWhenTheButtonBuildsExactlyIt) {
    const struct {
        const char16_t* label;
        Bytes frame;
        const char16_t* named;  // nullptr: send
    } cases[] = {
        {u"获取版本号:", {0x3A, 0x0A, 0x00}, u"version"},
        {u"获取版本号:", {0x3A, 0x0A, 0x01, 0x00}, nullptr},
        {u"打开文件", {0x3A, 0x64, 0x00}, u"open \"\""},
        {u"打开文件", {0x3A, 0x64, 0x02, 0x20, 0x41}, u"open \" A\""},
        {u"打开文件", {0x3A, 0x64, 0x02, 0x2F}, nullptr},              // the count lies
        {u"打开文件", {0x3A, 0x64, 0x03, 0x2F, 0x00, 0x41}, nullptr},  // a NUL
        {u"打开文件", {0x3A, 0x64, 0x02, 0xFF, 0xFF}, nullptr},        // no GBK text
        {u"写数据:", {0x3A, 0x7C, 0x01, 0x00}, u"write \"\""},
        {u"写数据:", {0x3A, 0x7C, 0x03, 0x02, 0x24, 0x7B}, u"write \"\\${\""},
        {u"读数据:", {0x3A, 0x7B, 0x01, 0xFF}, u"read 255"},
        {u"数据定位", {0x3A, 0x7A, 0x04, 0x00, 0x00, 0x10, 0x00}, u"seek 4096"},
        {u"数据定位", {0x3A, 0x7A, 0x03, 0x00, 0x10, 0x00}, nullptr},
        {u"something else", {0x3A, 0x71, 0x00}, nullptr},
    };
    for (const auto& c : cases) {
        const auto named = runner::namedCommandFor(QString::fromUtf16(c.label), c.frame);
        if (!c.named) {
            EXPECT_FALSE(named) << named.value_or(QString()).toStdString();
        } else {
            ASSERT_TRUE(named) << QString::fromUtf16(c.named).toStdString();
            EXPECT_EQ(*named, QString::fromUtf16(c.named));
        }
    }
}

}  // namespace
