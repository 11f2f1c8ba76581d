#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GbkCase {
    const char* name;
    QString text;
    std::string bytes;
};

QString fromUnits(std::initializer_list<char16_t> units) {
    return QString::fromUtf16(std::data(units), static_cast<qsizetype>(units.size()));
}

class ToGbk : public testing::TestWithParam<GbkCase> {};

TEST_P(ToGbk, GivesWindows936Bytes) {
    EXPECT_EQ(platform::toGbk(GetParam().text), GetParam().bytes);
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
        GbkCase{"ThaiNotInGbk", QStringLiteral("aกb"), "a?b"},
        GbkCase{"EmojiGivesOneMarkPerUnit", QStringLiteral("a😀文"), "a??\xCE\xC4"},
        GbkCase{"LoneHighSurrogate", fromUnits({u'a', 0xD83D, u'b'}), "a?b"},
        GbkCase{"LoneHighSurrogateAtEnd", fromUnits({u'a', 0xD83D}), "a?"},
        GbkCase{"LoneLowSurrogate", fromUnits({0xDE00, u'b'}), "?b"},
        GbkCase{"ManyUnrepresentable", QString(300, QChar(0x0E01)), std::string(300, '?')}),
    [](const testing::TestParamInfo<GbkCase>& info) { return info.param.name; });

}  // namespace
