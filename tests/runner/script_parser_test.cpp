// The station script's parser: what a technician types, line by line, into statements, and
// every mistake named with its line and column.
#include "runner/script_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using runner::parseScript;
using runner::Statement;
using Kind = Statement::Kind;

// One statement, shown as kind|name|value|words|within|nothing, or the first error as
// "L:C message".
std::string shown(const QString& text) {
    const auto out = parseScript(text);
    if (!out.errors.empty()) {
        const auto& e = out.errors.front();
        return std::to_string(e.at.line) + ":" + std::to_string(e.at.column) + " " +
               e.message.toStdString();
    }
    if (out.script.statements.size() != 1)
        return "statements: " + std::to_string(out.script.statements.size());
    const Statement& st = out.script.statements.front();
    static const char* kinds[] = {"command", "send", "expect", "wait", "timeout",
                                  "pace",    "set",  "repeat", "test"};
    QString s = QString::fromLatin1(kinds[static_cast<int>(st.kind)]);
    s += u'|' + st.name + u'|';
    if (st.value) s += u'<' + st.value->text + QStringLiteral(">@%1").arg(st.value->at.column);
    s += u'|';
    for (const auto& w : st.words) s += w.text + u' ';
    s += u'|';
    if (st.within) s += st.within->text;
    s += u'|';
    if (st.nothing) s += QStringLiteral("nothing");
    return s.toStdString();
}

struct LineCase {
    const char* name;
    const char16_t* line;
    const char* expected;
};

class ParseLine : public testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, GivesTheStatementOrTheErrorWithItsColumn) {
    const LineCase& c = GetParam();
    EXPECT_EQ(shown(QString::fromUtf16(c.line)), c.expected)
        << QString::fromUtf16(c.line).toStdString();
}

const LineCase kLines[] = {
    {"BareCommand", u"disk-test", "command|disk-test||||"},
    {"LabelForCommand", u"测试U盘是否连接:", "command|disk-test||||"},
    {"LabelWithoutColon", u"  获取版本号  # the version", "command|version||||"},
    {"ArgumentToLineEnd", u"open /A B.TXT", "command|open|</A B.TXT>@6|||"},
    {"ArgumentTrimmedBeforeComment", u"open /KESTRONA.TXT   # a file",
     "command|open|</KESTRONA.TXT>@6|||"},
    {"ChineseLabelWithArgument", u"打开文件 /数据.TXT", "command|open|</数据.TXT>@6|||"},
    {"QuotedKeepsBlanksAndHash", u"write \"  a # b  \"", "command|write|<  a # b  >@7|||"},
    {"QuotedEscapes", u"write \"say \\\"hi\\\" \\\\ \\n\"",
     "command|write|<say \"hi\" \\ \n>@7|||"},
    {"QuotedEmpty", u"write \"\"  # nothing", "command|write|<>@7|||"},
    {"TabsAreBlanks", u"\tread\t12", "command|read|<12>@7|||"},
    {"Reference", u"open /${station}.TXT", "command|open|</${station}.TXT>@6|||"},
    {"Send", u"send 3A 7B 01 10", "send|||3A 7B 01 10 ||"},
    {"SendLowerCase", u"send 3a ff", "send|||3a ff ||"},
    {"Expect", u"expect 71 ?? within 500ms", "expect|||71 ?? |500ms|"},
    {"ExpectDefaultBound", u"expect 71 00", "expect|||71 00 ||"},
    {"ExpectNothing", u"expect nothing within 200ms", "expect||||200ms|nothing"},
    {"Wait", u"wait 100ms", "wait||<100ms>@6|||"},
    {"PaceZero", u"pace 0", "pace||<0>@6|||"},
    {"TimeoutSeconds", u"timeout 1.5s", "timeout||<1.5s>@9|||"},
    {"SetValue", u"set FILE /A B.TXT", "set|FILE|</A B.TXT>@10|||"},
    {"SetQuoted", u"set X \"${keep}\\$\"", "set|X|<${keep}\xEF\xB7\x90>@7|||"},
    // Mistakes, each where it stands.
    {"UnknownStatement", u"  opne /A.TXT", "1:3 unknown statement 'opne'"},
    {"UpperCaseNameIsNotTheCommand", u"Open /A.TXT", "1:1 unknown statement 'Open'"},
    {"MissingArgument", u"open", "1:5 open needs the file path (\"\" for an empty one)"},
    {"ArgumentOfBareCommand", u"close now", "1:7 unexpected text"},
    {"UnclosedQuote", u"write \"abc", "1:7 the quote is not closed"},
    {"TextAfterQuote", u"write \"abc\" d", "1:13 text after the closing quote"},
    {"UnknownEscape", u"write \"a\\qb\"", "1:9 unknown escape \\q"},
    {"BadHex", u"send 3A 7G", "1:9 not a byte: '7G' (two hex digits)"},
    {"WildcardInSend", u"send 3A ??", "1:9 not a byte: '?\?' (two hex digits)"},
    {"HexTooLong", u"expect 710", "1:8 not a byte: '710' (two hex digits, or ?\?)"},
    {"WithinNotLast", u"expect 71 within 5ms 00", "1:11 within needs one duration, at the end"},
    {"WithinWithoutDuration", u"expect 71 within", "1:11 within needs one duration, at the end"},
    {"BadDuration", u"wait 100", "1:6 not a duration: '100' (write 500ms, 2s, 250us or 0)"},
    {"NegativeDuration", u"wait -1ms", "1:6 not a duration: '-1ms' (write 500ms, 2s, 250us or 0)"},
    {"ExpectNothingWithBytes", u"expect nothing 00", "1:16 expect nothing takes no bytes"},
    {"ExpectEmpty", u"expect", "1:7 expect needs its bytes, or nothing"},
    {"SetOwnName", u"set port /dev/x", "1:5 ${port} is the run's own"},
    {"SetBadName", u"set 9A x", "1:5 set needs a name (letters, digits, _) and a value"},
    {"UnclosedReference", u"open /${FILE", "1:7 the reference is not closed with }"},
    {"ReferenceWithoutName", u"open /${}", "1:7 a reference needs a name: ${NAME}"},
    {"RepeatZero", u"repeat 0\nend", "1:8 not a count: '0' (1 or more)"},
    {"StrayEnd", u"end", "1:1 end without repeat or test"},
    {"RepeatWithoutEnd", u"repeat 3\n  disk-test", "1:1 repeat without end"},
    {"TestInRepeat", u"repeat 2\n test \"a\"\n end\nend",
     "2:2 a test cannot be inside a repeat (line 1)"},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseLine, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ScriptParser, BlocksNestAndEveryErrorOfTheScriptIsReportedInLineOrder) {
    const auto good = parseScript(
        u"# a bench check\r\n"
        u"\xFEFFset FILE /A.TXT\n"
        u"test \"open and read\"\n"
        u"  open ${FILE}\n"
        u"  expect 64 ??\n"
        u"  repeat 3\n"
        u"    read 16\n"
        u"  end\n"
        u"end\n");
    // The byte-order mark only counts at the very start; here it is on line 2.
    ASSERT_EQ(good.errors.size(), 1u);
    EXPECT_EQ(good.errors[0].at.line, 2);

    const auto ok = parseScript(
        u"\xFEFFset FILE /A.TXT\n"
        u"test \"open and read\"\n"
        u"  open ${FILE}\n"
        u"  expect 64 ??\n"
        u"  repeat 3\n"
        u"    read 16\n"
        u"  end\n"
        u"end\n");
    ASSERT_TRUE(ok.errors.empty()) << ok.errors[0].message.toStdString();
    ASSERT_EQ(ok.script.statements.size(), 2u);
    const Statement& test = ok.script.statements[1];
    EXPECT_EQ(test.kind, Kind::Test);
    EXPECT_EQ(test.value->text, QStringLiteral("open and read"));
    ASSERT_EQ(test.body.size(), 3u);
    EXPECT_EQ(test.body[2].kind, Kind::Repeat);
    ASSERT_EQ(test.body[2].body.size(), 1u);
    EXPECT_EQ(test.body[2].body[0].at, (runner::SourcePos{6, 5}));

    const auto bad = parseScript(
        u"send 3A\n"
        u"wait soon\n"
        u"repeat x\n"
        u"  frobnicate\n"
        u"end\n"
        u"open \"unclosed\n");
    ASSERT_EQ(bad.errors.size(), 4u);
    EXPECT_EQ(bad.errors[0].at, (runner::SourcePos{2, 6}));
    EXPECT_EQ(bad.errors[1].at, (runner::SourcePos{3, 8}));  // its end still closes it
    EXPECT_EQ(bad.errors[2].at, (runner::SourcePos{4, 3}));
    EXPECT_EQ(bad.errors[3].at, (runner::SourcePos{6, 6}));
}

TEST(ScriptParser, DurationsReadAndWriteBack) {
    using std::chrono::microseconds;
    const struct {
        const char* text;
        std::int64_t us;  // -1: not a duration
        const char* back;
    } cases[] = {
        {"0", 0, "0"},
        {"500ms", 500000, "500ms"},
        {"1.5ms", 1500, "1.5ms"},
        {"250us", 250, "250us"},
        {"2s", 2000000, "2000ms"},
        {"30s", 30000000, "30s"},
        {"0ms", 0, "0"},
        {"ms", -1, ""},
        {"5", -1, ""},
        {"1e3ms", -1, ""},
        {"+5ms", -1, ""},
        {"2 s", -1, ""},
        {"100000s", -1, ""},
    };
    for (const auto& c : cases) {
        const auto d = runner::parseDuration(QString::fromLatin1(c.text));
        if (c.us < 0) {
            EXPECT_FALSE(d) << c.text;
            continue;
        }
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->count(), c.us) << c.text;
        EXPECT_EQ(runner::durationText(*d).toStdString(), c.back) << c.text;
    }
}

// What the transcript conversion writes must read back as the same text.
TEST(ScriptParser, QuotedArgumentsReadBackAsTheirText) {
    const char16_t* texts[] = {
        u"/KESTRONA.TXT",      u" lead",    u"trail ", u"a#b", u"\"q", u"", u"${X}", u"back\\slash",
        u"line\nbreak\ttab\r", u"数据 文件"};
    for (const char16_t* t : texts) {
        const QString text = QString::fromUtf16(t);
        const auto out = parseScript(QStringLiteral("write ") + runner::quoteArgument(text));
        ASSERT_TRUE(out.errors.empty()) << text.toStdString();
        QString got = out.script.statements[0].value->text;
        got.replace(runner::kLiteralDollar, u'$');
        EXPECT_EQ(got, text);
    }
}

}  // namespace
