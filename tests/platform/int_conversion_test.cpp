/*
 * Checks the conversion of text to 32-bit integers, in a signed form and in a position form that
 * yields an unsigned pattern. Two tables feed parameterised tests, where an empty optional means
 * the text must be refused. The throwing variant is tested separately for its value and its
 * message.
 */
#include "platform/int_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using platform::parseInt32;
using platform::parsePosition;

struct Int32Case {
    const char16_t* text;
    std::optional<std::int32_t> expected;
};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Leading spaces are skipped, but a tab or a no-break space is not. One sign may follow, then an
// optional hex prefix and at least one digit. Hex is limited by value and not by length, so
// $00000000FF passes and $100000000 fails. Negating $FFFFFFFF gives 1, and $80000000 negated wraps
// back to itself.
const Int32Case kInt32Cases[] = {
    {u"0", 0},
    {u"-0", 0},
    {u"42", 42},
    {u"+42", 42},
    {u"-42", -42},
    {u"007", 7},
    {u"   7", 7},
    {u"  -7", -7},
    // Hex prefixes, digits in either case.
    {u"$1f", 31},
    {u"x1F", 31},
    {u"X1f", 31},
    {u"0x1F", 31},
    {u"0XaB", 171},
    {u"-$1", -1},
    {u"+$10", 16},
    // Hex is a 32-bit pattern; a minus sign negates it and wraps.
    {u"$7FFFFFFF", kMax},
    {u"$80000000", kMin},
    {u"$FFFFFFFF", -1},
    {u"-$FFFFFFFF", 1},
    {u"-$80000000", kMin},
    {u"$00000000FF", 255},
    {u"$100000000", std::nullopt},
    {u"0x1FFFFFFFF", std::nullopt},
    // Decimal range edges.
    {u"2147483647", kMax},
    {u"-2147483648", kMin},
    {u"2147483648", std::nullopt},
    {u"+2147483648", std::nullopt},
    {u"-2147483649", std::nullopt},
    {u"99999999999999999999", std::nullopt},
    // Nothing may follow the number, and something must be there.
    {u"7 ", std::nullopt},
    {u"12abc", std::nullopt},
    {u"1.5", std::nullopt},
    {u"00x1", std::nullopt},
    {u"", std::nullopt},
    {u"   ", std::nullopt},
    {u"+", std::nullopt},
    {u"-", std::nullopt},
    {u"$", std::nullopt},
    {u"0x", std::nullopt},
    {u"-0x", std::nullopt},
    {u"$G", std::nullopt},
    {u"0x-1", std::nullopt},
    {u"--1", std::nullopt},
    {u"+-1", std::nullopt},
    {u"- 1", std::nullopt},
    {u"\t7", std::nullopt},
    {u"\u00A07", std::nullopt},
    {u"\uFF17", std::nullopt},  // full-width digit seven
    {u"\u0667", std::nullopt},  // Arabic-Indic digit seven
};

class ParseInt32 : public testing::TestWithParam<Int32Case> {};

TEST_P(ParseInt32, GivesValueOrFails) {
    const auto& c = GetParam();
    // The view is built from a bare pointer and runs to the terminating zero, so a row cannot hold
    // an embedded zero character.
    EXPECT_EQ(parseInt32(QStringView(c.text)), c.expected)
        << QString::fromUtf16(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ParseInt32, testing::ValuesIn(kInt32Cases));

TEST(StrToInt, ReturnsTheValue) {
    EXPECT_EQ(platform::strToInt(QStringLiteral("$FF")), 255);
}

TEST(StrToInt, ThrowsWithTheTextQuoted) {
    // The exception is caught by hand because its message is checked as well as its type; FAIL()
    // leaves the test if nothing was thrown.
    try {
        platform::strToInt(QStringLiteral("12 abc"));
        FAIL() << "no exception";
    } catch (const platform::ConversionError& e) {
        EXPECT_STREQ(e.what(), "'12 abc' is not a valid integer value");
    }
    // A null string is refused in the same way as malformed text.
    EXPECT_THROW(platform::strToInt(QString()), platform::ConversionError);
}

struct PositionCase {
    const char16_t* text;
    std::optional<std::uint32_t> expected;
};

// Accepts -2147483648 to 4294967295 and returns the low 32 bits, so -1 and 4294967295 both give
// 0xFFFFFFFF. The lower edge is that of a signed value: -4294967295 is refused although its
// positive twin passes.
const PositionCase kPositionCases[] = {
    {u"0", 0u},
    {u"4096", 4096u},
    {u"0x1000", 4096u},
    {u"2147483647", 0x7FFFFFFFu},
    {u"2147483648", 0x80000000u},
    {u"4294967295", 0xFFFFFFFFu},
    {u"+4294967295", 0xFFFFFFFFu},
    {u"0xffffffff", 0xFFFFFFFFu},
    {u"-1", 0xFFFFFFFFu},
    {u"-2147483648", 0x80000000u},
    {u"-$1", 0xFFFFFFFFu},
    {u" $00000000FF", 255u},
    {u"4294967296", std::nullopt},
    {u"-2147483649", std::nullopt},
    {u"-4294967295", std::nullopt},
    {u"$100000000", std::nullopt},
    {u"abc", std::nullopt},
    {u"", std::nullopt},
    {u"1 ", std::nullopt},
};

class ParsePosition : public testing::TestWithParam<PositionCase> {};

TEST_P(ParsePosition, GivesPatternOrFails) {
    const auto& c = GetParam();
    EXPECT_EQ(parsePosition(QStringView(c.text)), c.expected)
        << QString::fromUtf16(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ParsePosition, testing::ValuesIn(kPositionCases));

}  // namespace
