#include "commands/frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using commands::buildFrame;
using commands::Command;
using Bytes = std::vector<std::uint8_t>;

struct FrameCase {
    const char* name;
    Command command;
    QString text;
    Bytes bytes;      // expected frame, empty when a failure is expected
    QString failure;  // expected failure text
};

// Joins fixed leading bytes to a text tail. Each char converts to one uint8_t modulo 256, so GBK
// bytes above 0x7F survive even where char is signed: '\xCE' arrives as 0xCE. The length byte is
// not worked out here; a row states it by hand, which keeps the expectation independent of the
// code under test.
Bytes frame(Bytes head, const std::string& tail = {}) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// n counts UTF-16 units. With an ASCII c each unit is also one GBK byte, so repeated('a', 256)
// makes a path of exactly 256 bytes.
QString repeated(char c, int n) {
    return QString(n, QChar(c));
}
// The byte counterpart of repeated(), for the expected side. n must not be negative: the cast
// would turn it into a huge size.
std::string repeatedBytes(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Leaves the failure empty, so a row also fails if the right bytes come back together with a
// failure text.
FrameCase ok(const char* name, Command command, QString text, Bytes bytes) {
    return {name, command, std::move(text), std::move(bytes), {}};
}

// Leaves the bytes empty, so a refused input must not hand back part of a frame. The failure text
// goes through fromUtf8 because some of the expected messages quote an emoji or a Thai letter.
FrameCase bad(const char* name, Command command, QString text, const char* failure) {
    return {name, command, std::move(text), {}, QString::fromUtf8(failure)};
}

std::vector<FrameCase> cases() {
    const QString placeholder = QStringLiteral("文件路径，如/KESTRONA.TXT");
    return {
        ok("DiskTest", Command::DiskTest, QStringLiteral("ignored"), {0x3A, 0x71, 0x00}),
        ok("VersionQuery", Command::VersionQuery, {}, {0x3A, 0x0A, 0x00}),
        ok("CloseFile", Command::CloseFile, QStringLiteral("/A.TXT"), {0x3A, 0x67, 0x00}),

        ok("OpenFile", Command::OpenFile, QStringLiteral("/KESTRONA.TXT"),
           frame({0x3A, 0x64, 0x0D}, "/KESTRONA.TXT")),
        ok("OpenPlaceholderInGbk", Command::OpenFile, placeholder,
           frame({0x3A, 0x64, 0x19},
                 "\xCE\xC4\xBC\xFE\xC2\xB7\xBE\xB6\xA3\xAC\xC8\xE7/KESTRONA.TXT")),
        ok("DeleteEmptyPath", Command::DeleteFile, {}, {0x3A, 0x66, 0x00}),
        // The module ends a name at 00: the rest would name another file.
        bad("OpenWithNul", Command::OpenFile, QStringLiteral("/A.TXT") + QChar(u'\0') + "x",
            "Invalid path: contains NUL"),
        bad("DeleteWithNul", Command::DeleteFile, QString(QChar(u'\0')),
            "Invalid path: contains NUL"),
        bad("CreateWithNul", Command::CreateFile, QStringLiteral("A") + QChar(u'\0'),
            "Invalid path: contains NUL"),
        ok("WriteKeepsNul", Command::WriteData, QStringLiteral("a") + QChar(u'\0') + "b",
           {0x3A, 0x7C, 0x04, 0x03, 'a', 0x00, 'b'}),
        ok("Create255Bytes", Command::CreateFile, repeated('a', 255),
           frame({0x3A, 0x65, 0xFF}, repeatedBytes('a', 255))),
        bad("Create256Bytes", Command::CreateFile, repeated('a', 256),
            "Too long: 256 bytes (max 255)"),
        // 128 Chinese characters are 256 GBK bytes: the limit counts bytes, not characters.
        bad("OpenCountsGbkBytes", Command::OpenFile, QString(128, QChar(0x6587)),
            "Too long: 256 bytes (max 255)"),

        // Mended: a character GBK cannot hold went out as one '?' per UTF-16 unit.
        bad("OpenWithEmoji", Command::OpenFile, QStringLiteral("/😀.TXT"),
            "Not sent: 😀 (U+1F600, character 2) has no GBK code"),
        bad("CreateWithThai", Command::CreateFile, QStringLiteral("/文件ก.TXT"),
            "Not sent: ก (U+0E01, character 4) has no GBK code"),
        bad("DeleteWithLoneSurrogate", Command::DeleteFile,
            QStringLiteral("/A") + QChar(0xD83D) + QStringLiteral(".TXT"),
            "Not sent: U+D83D (character 3) has no GBK code"),
        bad("DeleteWithZeroWidthSpace", Command::DeleteFile, QStringLiteral("/A\u200B.TXT"),
            "Not sent: U+200B (character 3) has no GBK code"),
        bad("WriteWithEmoji", Command::WriteData, QStringLiteral("ok 😀"),
            "Not sent: 😀 (U+1F600, character 4) has no GBK code"),
        // Mended: counted in code points, the accent of /Aé was "character 4".
        bad("OpenWithCombiningAccent", Command::OpenFile, QStringLiteral("/Ae\u0301"),
            "Not sent: \u25CC\u0301 (U+0301, character 3) has no GBK code"),
        bad("WriteAfterAModifiedEmoji", Command::WriteData,
            QStringLiteral("文\U0001F44D\U0001F3FD"),
            "Not sent: \U0001F44D (U+1F44D, character 2) has no GBK code"),
        // The NUL check comes first: it is the one a path can never pass.
        bad("OpenWithNulAndEmoji", Command::OpenFile, QStringLiteral("😀") + QChar(u'\0'),
            "Invalid path: contains NUL"),
        ok("WriteEmpty", Command::WriteData, {}, {0x3A, 0x7C, 0x01, 0x00}),
        ok("WriteGbk", Command::WriteData, QStringLiteral("文件"),
           {0x3A, 0x7C, 0x05, 0x04, 0xCE, 0xC4, 0xBC, 0xFE}),
        ok("Write252Bytes", Command::WriteData, repeated('x', 252),
           frame({0x3A, 0x7C, 0xFD, 0xFC}, repeatedBytes('x', 252))),
        ok("Write254Bytes", Command::WriteData, repeated('x', 254),
           frame({0x3A, 0x7C, 0xFF, 0xFE}, repeatedBytes('x', 254))),
        bad("Write255Bytes", Command::WriteData, repeated('x', 255),
            "Too long: 255 bytes (max 254)"),

        ok("ReadZero", Command::ReadData, QStringLiteral("0"), {0x3A, 0x7B, 0x01, 0x00}),
        ok("ReadMost", Command::ReadData, QStringLiteral("255"), {0x3A, 0x7B, 0x01, 0xFF}),
        ok("ReadMostInHex", Command::ReadData, QStringLiteral("0xFF"), {0x3A, 0x7B, 0x01, 0xFF}),
        // A count one byte cannot carry would go out as another count.
        bad("Read256", Command::ReadData, QStringLiteral("256"), "Out of range: 256 (0 to 255)"),
        bad("Read300", Command::ReadData, QStringLiteral("300"), "Out of range: 300 (0 to 255)"),
        bad("ReadMinusOne", Command::ReadData, QStringLiteral("-1"), "Out of range: -1 (0 to 255)"),
        bad("ReadAllOnesHex", Command::ReadData, QStringLiteral("$FFFFFFFF"),
            "Out of range: $FFFFFFFF (0 to 255)"),
        ok("ReadLeadingBlank", Command::ReadData, QStringLiteral(" 7"), {0x3A, 0x7B, 0x01, 0x07}),
        bad("ReadTrailingBlank", Command::ReadData, QStringLiteral("7 "), "Invalid number: 7 "),
        bad("ReadLetters", Command::ReadData, QStringLiteral("abc"), "Invalid number: abc"),
        bad("ReadEmpty", Command::ReadData, {}, "Invalid number: "),
        bad("ReadTrailingLetters", Command::ReadData, QStringLiteral("12abc"),
            "Invalid number: 12abc"),

        ok("PositionZero", Command::SetPosition, QStringLiteral("0"),
           {0x3A, 0x7A, 0x04, 0x00, 0x00, 0x00, 0x00}),
        ok("Position4096", Command::SetPosition, QStringLiteral("4096"),
           {0x3A, 0x7A, 0x04, 0x00, 0x00, 0x10, 0x00}),
        ok("PositionHex", Command::SetPosition, QStringLiteral("0x1000"),
           {0x3A, 0x7A, 0x04, 0x00, 0x00, 0x10, 0x00}),
        ok("PositionMostSignificantFirst", Command::SetPosition, QStringLiteral("$12345678"),
           {0x3A, 0x7A, 0x04, 0x12, 0x34, 0x56, 0x78}),
        ok("PositionInt32Max", Command::SetPosition, QStringLiteral("2147483647"),
           {0x3A, 0x7A, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}),
        ok("PositionHexAllOnes", Command::SetPosition, QStringLiteral("0xffffffff"),
           {0x3A, 0x7A, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
        ok("PositionUint32Max", Command::SetPosition, QStringLiteral("4294967295"),
           {0x3A, 0x7A, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
        ok("PositionMinusOne", Command::SetPosition, QStringLiteral("-1"),
           {0x3A, 0x7A, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
        bad("PositionTooBig", Command::SetPosition, QStringLiteral("4294967296"),
            "Invalid number: 4294967296"),
        bad("PositionLetters", Command::SetPosition, QStringLiteral("abc"), "Invalid number: abc"),
    };
}

class BuildFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(BuildFrame, GivesExactBytesOrFailure) {
    const FrameCase& c = GetParam();
    const commands::FrameOutcome outcome = buildFrame(c.command, c.text);
    EXPECT_EQ(outcome.bytes, c.bytes);
    EXPECT_EQ(outcome.failure, c.failure);
}

// The row's name becomes the end of the test's name. GoogleTest accepts just letters, digits and
// underscores there and wants no duplicates, so names are written without blanks and must differ
// from row to row.
INSTANTIATE_TEST_SUITE_P(Table, BuildFrame, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
