// Texts from outside shown, not obeyed, wherever they go into a line: a line break in a port
// name as typed must not start a line of its own in the transcript, the capture or on
// standard error.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/failure_report.h"
#include "platform/shown_text.h"
#include "support/captured_stderr.h"

namespace platform {
namespace {

using namespace std::string_view_literals;

struct ShownCase {
    std::u16string_view text;  // may hold a NUL
    std::u16string_view shown;
};

const ShownCase kShownCases[] = {
    // A forged reply: the name as typed would otherwise end the line and write another.
    {u"/dev/ttyKX0\n2027-01-01 12:00:00.000  ←  1 2 3   +5 ms"sv,
     u"/dev/ttyKX0␊2027-01-01 12:00:00.000  ←  1 2 3   +5 ms"sv},
    {u"COM3\r\n"sv, u"COM3␍␊"sv},
    {u"a\rb"sv, u"a␍b"sv},
    {u"a\tb"sv, u"a␉b"sv},
    {u"a\0b"sv, u"a␀b"sv},
    {u"\x1b[2J\x1b]0;title\a"sv, u"␛[2J␛]0;title␇"sv},
    {u"x\x7f"sv, u"x␡"sv},
    {u"\x1f\x01"sv, u"␟␁"sv},
    // C1 controls: NEL breaks a line in some readers, CSI starts an escape in some terminals.
    {u"a\u0085b\u009B2J\u0080"sv, u"a<U+0085>b<U+009B>2J<U+0080>"sv},
    {u"one\u2028two\u2029three"sv, u"one<U+2028>two<U+2029>three"sv},
    // Reordering: a right-to-left override or isolate would show the line's end first.
    {u"ok\u202Egnp.exe\u2066x\u2069"sv, u"ok<U+202E>gnp.exe<U+2066>x<U+2069>"sv},
    // What is not a control stays as it is.
    {u"打开文件 /Aé ü € \u00A0 ~"sv, u"打开文件 /Aé ü € \u00A0 ~"sv},
    {u"/media/usb disk/kx620m-ttyUSB0.log"sv, u"/media/usb disk/kx620m-ttyUSB0.log"sv},
    {u""sv, u""sv},
};

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, ControlsAreShownAndEverythingElseKept) {
    const ShownCase& c = GetParam();
    const QString shown =
        shownText(QStringView(c.text.data(), static_cast<qsizetype>(c.text.size())));
    EXPECT_EQ(shown.toStdString(),
              QStringView(c.shown.data(), static_cast<qsizetype>(c.shown.size()))
                  .toString()
                  .toStdString());
    for (const QChar ch : shown) {
        EXPECT_FALSE(ch.unicode() < 0x20 || (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F) ||
                     ch.unicode() == 0x2028 || ch.unicode() == 0x2029)
            << "U+" << std::hex << static_cast<unsigned>(ch.unicode());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ShownText, testing::ValuesIn(kShownCases));

TEST(FailureReport, ALineBreakInAReasonKeepsTheReportOnOneLine) {
    testsupport::CapturedStderr stderrText;
    reportFailure(QStringLiteral("Open Failed!"),
                  QStringLiteral("/dev/ttyKX0\nkx620m: Open Failed! forged\r\x1b[1A"));
    // A Windows console's text mode writes "\r\n" for each line break.
    const QString text = stderrText.text().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("kx620m: Open Failed! /dev/ttyKX0")))
        << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    EXPECT_FALSE(text.contains(QChar(0x1B)));
}

}  // namespace
}  // namespace platform
