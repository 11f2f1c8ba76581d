// The report writers: what a person, a script reading JSON Lines and a CI server reading JUnit
// get from the same events; each parsed back, with texts that need escaping and Chinese paths,
// and the JUnit file valid at every point a run could be killed.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <map>

#include "runner/human_report.h"
#include "runner/jsonl_report.h"
#include "runner/junit_report.h"
#include "support/scratch_dir.h"

namespace {

using runner::RunEvent;
using runner::Verdict;
using Kind = RunEvent::Kind;

// 2027-01-03 12:00:01.234 UTC.
constexpr std::int64_t kT0 = 1798977601234000;

RunEvent event(Kind kind, const QString& station = QStringLiteral("03"), std::int64_t dtMs = 0) {
    RunEvent e;
    e.kind = kind;
    e.station = station;
    e.port = QStringLiteral("/dev/ttyUSB3");
    e.wallUs = kT0 + dtMs * 1000;
    return e;
}

RunEvent checked(Verdict verdict, std::vector<std::uint8_t> got, double ms, int line = 7) {
    RunEvent e = event(Kind::Checked, QStringLiteral("03"), 20);
    e.label = QStringLiteral("打开文件");
    e.frame = {0x3A, 0x64, 0x02, 0x2F, 0x41};
    e.bytes = std::move(got);
    e.ms = ms;
    e.verdict = verdict;
    e.expected = {{0x64, false}, {0, true}};
    e.boundMs = 500;
    e.line = line;
    return e;
}

// The run of the tests below: one station passes a test, fails the next, and a second station
// could not open its port. A reason with every character XML and JSON must escape.
std::vector<RunEvent> sampleRun() {
    std::vector<RunEvent> run;
    RunEvent started = event(Kind::Started);
    started.label = QStringLiteral("/home/测试/检查 \"一\".kxs");
    run.push_back(started);
    RunEvent test = event(Kind::TestStarted);
    test.label = QStringLiteral("open <first> & \"read\"");
    run.push_back(test);
    run.push_back(checked(Verdict::Pass, {0x64, 0x0D}, 12.4));
    RunEvent ended = event(Kind::TestEnded, QStringLiteral("03"), 30);
    ended.label = test.label;
    run.push_back(ended);
    RunEvent second = event(Kind::TestStarted, QStringLiteral("03"), 31);
    second.label = QStringLiteral("second");
    run.push_back(second);
    RunEvent wrong = checked(Verdict::Wrong, {0x64, 0x0D, 0x3C}, 14);
    wrong.expected = {{0x64, false}, {0x0E, false}};
    wrong.wrongIndex = 1;
    run.push_back(wrong);
    RunEvent ended2 = event(Kind::TestEnded, QStringLiteral("03"), 40);
    ended2.label = QStringLiteral("second");
    ended2.passed = false;
    run.push_back(ended2);
    RunEvent done = event(Kind::Finished, QStringLiteral("03"), 41);
    done.result = runner::StationResult::Failed;
    done.checksPassed = 1;
    done.checksFailed = 1;
    done.firstByte = runner::spreadOf({12.4, 14});
    done.lastByte = runner::spreadOf({12.4, 14});
    run.push_back(done);

    RunEvent failed = event(Kind::Failed, QStringLiteral("04"), 2);
    failed.port = QStringLiteral("/dev/ttyUSB4");
    failed.label = QStringLiteral("Open Failed!");
    failed.detail = QStringLiteral(
        "/dev/ttyUSB4: in use by process 1234 (mini\x01"
        "com) <&>");
    run.push_back(failed);
    RunEvent done4 = event(Kind::Finished, QStringLiteral("04"), 3);
    done4.port = failed.port;
    done4.result = runner::StationResult::Errored;
    done4.checksNotRun = 2;
    run.push_back(done4);
    return run;
}

TEST(HumanReport, OneLinePerEventTaggedByStationThenTheSummary) {
    runner::StringLineOutput out;
    runner::HumanReport report(out, false, QTimeZone::utc());
    for (const RunEvent& e : sampleRun()) report.write(e);
    report.finish();
    const QStringList lines = out.text.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines[0], QStringLiteral("[03 ttyUSB3] 12:00:01.234 ● /home/测试/检查 \"一\".kxs"));
    EXPECT_EQ(
        lines[1],
        QStringLiteral("[03 ttyUSB3] 12:00:01.254 → 打开文件 3A 64 02 2F 41 ← 100 13 +12 ms ok"));
    EXPECT_EQ(lines[2],
              QStringLiteral("[03 ttyUSB3] 12:00:01.264 test \"open <first> & \"read\"\" passed"));
    EXPECT_EQ(lines[3],
              QStringLiteral("[03 ttyUSB3] 12:00:01.254 → 打开文件 3A 64 02 2F 41 ← 100 13 60 "
                             "+14 ms wrong at byte 2: expected 0E, got 0D (line 7)"));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[04 ttyUSB4] 12:00:01.236 ✕ Open Failed!  /dev/ttyUSB4: in use by process 1234 (mini\x01"
        "com) <&>")));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[03 ttyUSB3] first reply byte 12 / 14 / 14 ms, last 12 / 14 / 14 ms (2 replies)")));
    EXPECT_EQ(lines.back(), QStringLiteral("0 passed, 1 failed, 1 not run"));

    runner::StringLineOutput quiet;
    runner::HumanReport quietReport(quiet, true, QTimeZone::utc());
    for (const RunEvent& e : sampleRun()) quietReport.write(e);
    quietReport.finish();
    // The failures and the summary only.
    EXPECT_EQ(quiet.text.count(u'\n'), 2 + 2);
}

TEST(HumanReport, VerdictsInWords) {
    RunEvent e = checked(Verdict::Short, {0x64}, 3);
    EXPECT_EQ(runner::verdictText(e), QStringLiteral("short: 1 of 2 bytes by 500 ms"));
    e = checked(Verdict::Late, {0x64, 0x01}, 712.2);
    EXPECT_EQ(runner::verdictText(e), QStringLiteral("late: +712 ms (bound 500 ms)"));
    e = checked(Verdict::Extra, {0x64, 0x01, 0x09}, 5);
    e.extra = {0x09};
    EXPECT_EQ(runner::verdictText(e), QStringLiteral("extra: 1 byte after the reply (09)"));
    e.nothing = true;
    e.expected = {};
    e.extra = {0x64, 0x01};
    e.boundMs = 200;
    EXPECT_EQ(runner::verdictText(e),
              QStringLiteral("extra: 2 bytes where nothing was expected within 200 ms"));
}

TEST(JsonLinesReport, EveryLineIsAnObjectThatReadsBackWithItsEscapes) {
    runner::StringLineOutput out;
    runner::JsonLinesReport report(out);
    const auto run = sampleRun();
    for (const RunEvent& e : run) report.write(e);
    report.finish();
    const QStringList lines = out.text.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(run.size()) + 1);
    std::vector<QJsonObject> objects;
    for (const QString& line : lines) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects.push_back(doc.object());
    }
    EXPECT_EQ(objects[0][QStringLiteral("script")].toString(), run[0].label);
    EXPECT_EQ(objects[0][QStringLiteral("time")].toString(),
              QStringLiteral("2027-01-03T12:00:01.234Z"));
    const QJsonObject& pass = objects[2];
    EXPECT_EQ(pass[QStringLiteral("kind")].toString(), QStringLiteral("checked"));
    EXPECT_EQ(pass[QStringLiteral("frame")].toString(), QStringLiteral("3A 64 02 2F 41"));
    EXPECT_EQ(pass[QStringLiteral("bytes")].toString(), QStringLiteral("64 0D"));
    EXPECT_EQ(pass[QStringLiteral("expected")].toString(), QStringLiteral("64 ??"));
    EXPECT_DOUBLE_EQ(pass[QStringLiteral("ms")].toDouble(), 12.4);
    EXPECT_EQ(pass[QStringLiteral("line")].toInt(), 7);
    EXPECT_EQ(pass[QStringLiteral("verdict")].toString(), QStringLiteral("pass"));
    const QJsonObject& wrong = objects[5];
    EXPECT_EQ(wrong[QStringLiteral("verdict")].toString(), QStringLiteral("wrong"));
    EXPECT_EQ(wrong[QStringLiteral("index")].toInt(), 2);
    EXPECT_EQ(wrong[QStringLiteral("got")].toString(), QStringLiteral("0D"));
    EXPECT_EQ(objects[3][QStringLiteral("test")].toString(), run[3].label);
    EXPECT_EQ(objects[8][QStringLiteral("reason")].toString(), run[8].detail);
    EXPECT_EQ(objects[9][QStringLiteral("result")].toString(), QStringLiteral("error"));
    EXPECT_EQ(objects.back()[QStringLiteral("kind")].toString(), QStringLiteral("summary"));
    EXPECT_EQ(objects.back()[QStringLiteral("failed")].toInt(), 1);
    EXPECT_EQ(objects.back()[QStringLiteral("not_run")].toInt(), 1);
}

// The line is written without a QJsonDocument: it must be the very line Qt would write for
// the event's object, for every kind, verdict, number and text that needs escaping.
TEST(JsonLinesReport, EachLineIsWhatQtWritesForTheEventsObject) {
    std::vector<RunEvent> events = sampleRun();
    QString every;
    for (char16_t c = 0; c < 0x80; ++c) every += QChar(c);
    every += QStringLiteral("测试 é 😀 \u2028");
    const std::vector<std::pair<QString, QString>> texts = {
        {every, QStringLiteral("\"quoted\" \\ back/slash")},
        {QString(), QStringLiteral("站 03")},
    };
    for (const auto& [label, detail] : texts) {
        for (Kind kind : {Kind::Started, Kind::Opened, Kind::Sent, Kind::Received, Kind::Checked,
                          Kind::Failed, Kind::TestStarted, Kind::TestEnded}) {
            RunEvent e = event(kind, detail);
            e.port = label;
            e.label = label;
            e.detail = detail;
            e.frame = {0x00, 0x3A, 0xFF};
            events.push_back(e);
        }
    }
    for (Verdict verdict :
         {Verdict::Pass, Verdict::Wrong, Verdict::Short, Verdict::Late, Verdict::Extra}) {
        for (double ms : {0.0, 0.0004, 0.001, 12.4, 712.2, 999999.9995, 1e7 + 0.5, 123456789.123}) {
            RunEvent e = checked(verdict, {0x64, 0x0D, 0x3C}, ms, ms > 1000 ? 0 : 7);
            e.wrongIndex = verdict == Verdict::Wrong && ms > 100 ? 5 : 1;
            e.extra = {0x09};
            e.boundMs = ms * 3;
            e.nothing = ms == 0.0;
            events.push_back(e);
        }
    }
    RunEvent received = event(Kind::Received);
    received.bytes = {};
    events.push_back(received);
    RunEvent done = event(Kind::Finished);
    done.result = runner::StationResult::Interrupted;
    done.checksPassed = 1234567890123;
    done.firstByte = runner::spreadOf({0.5, 1e6, 3.25});
    done.lastByte = {-2.5, 1e19, 1e20, 7};
    events.push_back(done);
    done.firstByte = {9e18, 1e16, -1e6, 0};
    done.lastByte = {-9.5e18, 9007199254740993.0, 1e-7, 2};
    events.push_back(done);
    // Times: a leap day, the last millisecond of a year, the epoch, microseconds cut off.
    for (std::int64_t us : {std::int64_t{1835395199999000}, std::int64_t{1830297600000999},
                            std::int64_t{0}, std::int64_t{999}, std::int64_t{4102444800123456}}) {
        RunEvent e = event(Kind::TestStarted);
        e.wallUs = us;
        events.push_back(e);
    }
    for (const RunEvent& e : events) {
        const QByteArray qt =
            QJsonDocument(runner::JsonLinesReport::objectOf(e)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(runner::JsonLinesReport::lineOf(e).toStdString(), qt.toStdString());
    }
}

// What a CI server reads: suites, cases, failures and errors with their texts.
struct Parsed {
    std::map<QString, std::map<QString, QString>> attributes;  // "suite/case" -> attributes
    std::vector<QString> failures;                             // "suite/case: message | body"
    std::vector<QString> errors;
    QString property;
    bool valid = false;
};

Parsed parseJUnit(const QString& path) {
    Parsed out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QXmlStreamReader xml(&file);
    QString suite;
    QString testcase;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = xml.attributes();
        const QString name = xml.name().toString();
        if (name == QStringLiteral("testsuite")) {
            suite = a.value(QStringLiteral("name")).toString();
            testcase.clear();
        } else if (name == QStringLiteral("testcase")) {
            testcase = a.value(QStringLiteral("name")).toString();
        } else if (name == QStringLiteral("property") &&
                   a.value(QStringLiteral("name")) == QStringLiteral("script") &&
                   out.property.isEmpty()) {
            out.property = a.value(QStringLiteral("value")).toString();
        }
        if (name == QStringLiteral("failure") || name == QStringLiteral("error")) {
            const QString message = a.value(QStringLiteral("message")).toString();
            const QString text = suite + u'/' + testcase + QStringLiteral(": ") + message +
                                 QStringLiteral(" | ") + xml.readElementText();
            (name == QStringLiteral("failure") ? out.failures : out.errors).push_back(text);
            continue;
        }
        auto& keep = out.attributes[suite + (testcase.isEmpty() ? QString() : u'/' + testcase)];
        for (const auto& attribute : a)
            keep[attribute.name().toString()] = attribute.value().toString();
    }
    out.valid = !xml.hasError();
    return out;
}

TEST(JUnitReport, ASuitePerStationACasePerTestWithFailuresAndErrorsReadBack) {
    testsupport::ScratchDir dir;
    const QString folder = QString::fromStdString((dir / "报告 一").string());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/结果.xml");
    runner::JUnitReport report(path);
    for (const RunEvent& e : sampleRun()) report.write(e);
    report.finish();
    ASSERT_TRUE(report.failure().isEmpty()) << report.failure().toStdString();

    const Parsed p = parseJUnit(path);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.attributes.at(QString()).at(QStringLiteral("tests")), QStringLiteral("3"));
    EXPECT_EQ(p.attributes.at(QString()).at(QStringLiteral("failures")), QStringLiteral("1"));
    EXPECT_EQ(p.attributes.at(QString()).at(QStringLiteral("errors")), QStringLiteral("1"));
    const auto& first = p.attributes.at(QStringLiteral("03 ttyUSB3/open <first> & \"read\""));
    EXPECT_EQ(first.at(QStringLiteral("time")), QStringLiteral("0.030"));
    EXPECT_EQ(p.property, QStringLiteral("/home/测试/检查 \"一\".kxs"));
    ASSERT_EQ(p.failures.size(), 1u);
    EXPECT_EQ(p.failures[0],
              QStringLiteral("03 ttyUSB3/second: wrong at byte 2: expected 0E, got 0D | "
                             "line 7: 打开文件 3A 64 02 2F 41\nexpected: 64 0E\n"
                             "got: 64 0D 3C\nms: 14.0"));
    ASSERT_EQ(p.errors.size(), 1u);
    // The control character a device's words held is a stand-in; the rest as it was.
    EXPECT_EQ(p.errors[0], QStringLiteral("04 ttyUSB4/script: Open Failed! /dev/ttyUSB4: in use by "
                                          "process 1234 (mini\uFFFDcom) <&> | /dev/ttyUSB4: in use "
                                          "by process 1234 (mini\uFFFDcom) <&>"));
}

TEST(JUnitReport, TheFileIsAValidReportOfWhatRanAtEveryStep) {
    testsupport::ScratchDir dir;
    const QString path = QString::fromStdString((dir / "junit.xml").string());
    runner::JUnitReport report(path);
    std::size_t casesSeen = 0;
    for (const RunEvent& e : sampleRun()) {
        report.write(e);
        if (!QFile::exists(path)) continue;
        // Killed here, this is what CI would read.
        const Parsed p = parseJUnit(path);
        ASSERT_TRUE(p.valid) << "after event " << static_cast<int>(e.kind);
        const std::size_t cases = p.attributes.at(QString()).at(QStringLiteral("tests")).toULong();
        EXPECT_GE(cases, casesSeen);
        casesSeen = cases;
    }
    EXPECT_EQ(casesSeen, 3u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files).size(), 1);
}

}  // namespace
