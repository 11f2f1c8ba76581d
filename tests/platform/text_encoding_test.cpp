#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::Unencodable;

// Either the bytes or, when `refused` names a character, no bytes at all.
struct GbkCase {
    const char* name;
    QString text;
    std::string bytes;
    // Value-initialised, so a row that gives only name, text and bytes has position 0 and is
    // expected to encode.
    Unencodable refused{};
};

GbkCase refusedAt(const char* name, QString text, char32_t codePoint, std::size_t position) {
    return {name, std::move(text), {}, {codePoint, position}};
}

// The length is passed explicitly, so a 0 unit does not end the text. Plain units also allow half
// a surrogate pair, which a string literal cannot hold.
QString fromUnits(std::initializer_list<char16_t> units) {
    return QString::fromUtf16(std::data(units), static_cast<qsizetype>(units.size()));
}

class ToGbk : public testing::TestWithParam<GbkCase> {};

TEST_P(ToGbk, GivesWindows936BytesOrTheFirstCharacterWithout) {
    const GbkCase& c = GetParam();
    const auto encoded = platform::toGbk(c.text);
    if (c.refused.position == 0) {
        ASSERT_TRUE(encoded) << "refused at " << encoded.error().position;
        EXPECT_EQ(encoded.value(), c.bytes);
    } else {
        ASSERT_FALSE(encoded) << "encoded as " << encoded.value();
        EXPECT_EQ(encoded.error(), c.refused)
            << std::hex << static_cast<std::uint32_t>(encoded.error().codePoint) << std::dec
            << " at " << encoded.error().position;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToGbk,
    testing::Values(
        GbkCase{"Empty", QString(), ""},
        GbkCase{"Ascii", QStringLiteral("/KESTRONA.TXT"), "/KESTRONA.TXT"},
        GbkCase{"ControlAndNul", fromUnits({u'a', 0, u'\n'}), std::string("a\0\n", 3)},
        GbkCase{"Chinese", QStringLiteral("文件"), "\xCE\xC4\xBC\xFE"},
        GbkCase{"FullWidthColon", QStringLiteral("："), "\xA3\xBA"},
        GbkCase{"MixedText", QStringLiteral("路径，如/A"), "\xC2\xB7\xBE\xB6\xA3\xAC\xC8\xE7/A"},
        GbkCase{"EuroIsSingleByte", QStringLiteral("1€"), "1\x80"},
        GbkCase{"QuestionMarkItself", QStringLiteral("a?b"), "a?b"},
        // Nothing is replaced by '?', which would name another file or send other data.
        refusedAt("ThaiNotInGbk", QStringLiteral("aกb"), 0x0E01, 2),
        refusedAt("EmojiInAPath", QStringLiteral("/😀.TXT"), 0x1F600, 2),
        // A surrogate pair is one character, named whole.
        refusedAt("TheFirstOfTwoEmoji", QStringLiteral("😀😁"), 0x1F600, 1),
        refusedAt("EmojiAfterChinese", QStringLiteral("文😀") + QChar(0x0E01), 0x1F600, 2),
        refusedAt("LaterInALongText", QString(200, QChar(u'x')) + QStringLiteral("文€😀"), 0x1F600,
                  203),
        refusedAt("LoneHighSurrogate", fromUnits({u'a', 0xD83D, u'b'}), 0xD83D, 2),
        refusedAt("LoneHighSurrogateAtEnd", fromUnits({u'a', 0xD83D}), 0xD83D, 2),
        refusedAt("LoneLowSurrogate", fromUnits({0xDE00, u'b'}), 0xDE00, 1),
        refusedAt("ZeroWidthSpace", QStringLiteral("a\u200Bb"), 0x200B, 2),
        refusedAt("ManyUnrepresentable", QString(300, QChar(0x0E01)), 0x0E01, 1),
        // Counted as the box shows them (grapheme clusters), not in code points: a mark GBK
        // cannot hold is placed at the character it sits on.
        refusedAt("CombiningAcuteOnALetter", QStringLiteral("/Ae\u0301"), 0x0301, 3),
        refusedAt("TwoMarksOnOneLetter", QStringLiteral("ae\u0301\u0323b\u0301"), 0x0301, 2),
        refusedAt("MarkAfterChinese", QStringLiteral("文件\u0301"), 0x0301, 2),
        refusedAt("JoinerAfterALetter", QStringLiteral("/A\u200D\U0001F600"), 0x200D, 2),
        refusedAt("ModifierOnChinese", QStringLiteral("/中\U0001F3FD.TXT"), 0x1F3FD, 2),
        refusedAt("EmojiWithModifier", QStringLiteral("/\U0001F44D\U0001F3FD.TXT"), 0x1F44D, 2),
        refusedAt("ZwjSequence", QStringLiteral("文\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                  0x1F468, 2),
        refusedAt("ThaiAfterAMarkedLetter", QStringLiteral("e\u0301ก"), 0x0301, 1),
        refusedAt("FlagAfterCrLf", QStringLiteral("a\r\n\U0001F1E8\U0001F1F3"), 0x1F1E8, 3)),
    [](const testing::TestParamInfo<GbkCase>& info) { return info.param.name; });

}  // namespace
