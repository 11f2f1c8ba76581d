/*
 * Holds the trace formatters to text built independently of them: fixed samples first, then the
 * whole range of byte values. The per-byte tokens are then held to the formatters' own output, so
 * the two ways to a byte's text cannot drift apart, and their lead and word marks must frame the
 * number alone.
 */
#include "trace/trace_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HexTrace, BlankThenUpperCaseTwoDigits) {
    EXPECT_EQ(trace::hexTrace(0x00), QStringLiteral(" 0x00"));
    EXPECT_EQ(trace::hexTrace(0x0A), QStringLiteral(" 0x0A"));
    EXPECT_EQ(trace::hexTrace(0x3A), QStringLiteral(" 0x3A"));
    EXPECT_EQ(trace::hexTrace(0xFF), QStringLiteral(" 0xFF"));
}

TEST(DecimalTrace, EachByteThenTwoBlanks) {
    const std::uint8_t bytes[] = {58, 0, 255, 9, 10, 99, 100};
    EXPECT_EQ(trace::decimalTrace(bytes, std::size(bytes)),
              QStringLiteral("58  0  255  9  10  99  100  "));
    EXPECT_EQ(trace::decimalTrace(bytes, 0), QString());
}

TEST(DecimalTrace, EveryByteValueMatchesItsNumber) {
    std::vector<std::uint8_t> all(256);
    QString expected;
    for (int v = 0; v < 256; ++v) {
        all[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
        expected += QString::number(v) + QStringLiteral("  ");
    }
    const QString trace = trace::decimalTrace(all.data(), all.size());
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(trace.contains(u'\n'));
}

TEST(TraceTokens, SplitIntoLeadWordAndTrailingBlanksForEveryByte) {
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        const auto b = static_cast<std::uint8_t>(v);
        const trace::TraceToken& dec = trace::decimalToken(b);
        EXPECT_EQ(dec.view(), trace::decimalTrace(&b, 1));
        EXPECT_EQ(dec.lead, 0);
        EXPECT_EQ(dec.view().sliced(0, dec.word), QString::number(v));
        const trace::TraceToken& hex = trace::hexToken(b);
        EXPECT_EQ(hex.view(), trace::hexTrace(b));
        // toUpper also raises the prefix's x, hence the replace: 10 goes from 0x0a over 0X0A to
        // 0x0A.
        EXPECT_EQ(
            hex.view().sliced(hex.lead, hex.word),
            QStringLiteral("0x%1").arg(v, 2, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"));
        // Nothing follows the hex word: " 0x3A" has lead 1, word 4 and length 5, while "58  " has
        // lead 0, word 2 and two blanks left over.
        EXPECT_EQ(hex.lead + hex.word, hex.length);
    }
}

}  // namespace
