// One table of expected lines, for both things made of a line's parts: its text (shown,
// copied, saved, captured) and what the view paints of it, where, at any width.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <string_view>

#include "platform/fakes/fake_clock.h"
#include "transcript/transcript.h"
#include "transcript/transcript_view.h"

namespace transcript {
namespace {

using std::chrono::milliseconds;
using Painted = TranscriptView::Run;

struct Session {
    platform::fakes::FakeClock clock;
    Transcript transcript;

    void command(QStringView label, std::vector<std::uint8_t> frame) {
        const platform::Timestamp started = clock.now();
        transcript.addCommand(started, clock.now(), label, frame.data(), frame.size());
    }
    void received(std::vector<std::uint8_t> data) {
        transcript.addReceived(clock.now(), data.data(), data.size());
    }
};

struct LineCase {
    const char* name;
    // Adds events; the line under test is the last.
    std::function<void(Session&)> add;
    bool hex = false;
    QString expected;  // without the date
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint8_t> run(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(first + i * 37));
    return out;
}

QString tokens(const std::vector<std::uint8_t>& bytes, bool hex) {
    QStringList out;
    for (std::uint8_t b : bytes)
        out << (hex ? QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper()
                    : QString::number(b));
    return out.join(u' ');
}

const QString kForged = QStringLiteral("/dev/ttyKX0\n2027-01-01 12:00:00.000  ←  1 2 3   +5 ms");

std::vector<LineCase> cases() {
    const auto longFrame = run(40, 0x3A);
    const auto longReply = run(60, 3);
    return {
        {"command",
         [](Session& s) {
             s.command(u"打开文件", {0x3A, 0x64, 0x0D, 0x2F});
         },
         false, "12:00:00.000  → 打开文件  3A 64 0D 2F"},
        {"command_without_frame", [](Session& s) { s.command(u"关闭文件", {}); }, false,
         "12:00:00.000  → 关闭文件"},
        {"command_that_wraps", [longFrame](Session& s) { s.command(u"写数据", longFrame); }, false,
         "12:00:00.000  → 写数据  " + tokens(longFrame, true)},
        {"received_before_any_command",
         [](Session& s) {
             s.received({7, 100, 255, 0});
         },
         false, "12:00:00.000  ←  7 100 255 0"},
        {"received_after_a_command",
         [](Session& s) {
             s.command(u"版本查询", {0x3A, 0x02, 0x00});
             s.clock.advance(milliseconds(12));
             s.received({100, 13});
         },
         false, "12:00:00.012  ←  100 13   +12 ms"},
        {"received_in_hex",
         [](Session& s) {
             s.command(u"版本查询", {0x3A, 0x02, 0x00});
             s.clock.advance(milliseconds(5));
             s.received({7, 100, 255});
         },
         true, "12:00:00.005  ←  07 64 FF   +5 ms"},
        {"received_that_wraps",
         [longReply](Session& s) {
             s.command(u"读数据", {0x3A, 0x0A, 0x00});
             s.clock.advance(milliseconds(1234));
             s.received(longReply);
         },
         false, "12:00:01.234  ←  " + tokens(longReply, false) + "   +1234 ms"},
        {"opened",
         [](Session& s) {
             s.transcript.addOpened(s.clock.now(), u"/dev/ttyUSB0", u"115200 baud, 8 data bits");
         },
         false, "12:00:00.000  ● opened /dev/ttyUSB0  115200 baud, 8 data bits"},
        {"reopened",
         [](Session& s) { s.transcript.addOpened(s.clock.now(), u"COM3", u"9600 baud", true); },
         false, "12:00:00.000  ● reopened COM3  9600 baud"},
        {"closed", [](Session& s) { s.transcript.addClosed(s.clock.now()); }, false,
         "12:00:00.000  ● closed"},
        {"failure_that_ended_the_link",
         [](Session& s) {
             s.transcript.addFailure(s.clock.now(), u"ReadFile Error!", u"the device hung up",
                                     true);
         },
         false, "12:00:00.000  ✕ ReadFile Error!  the device hung up; the link ended"},
        {"failure_without_a_reason",
         [](Session& s) { s.transcript.addFailure(s.clock.now(), u"Open Failed!", u"", false); },
         false, "12:00:00.000  ✕ Open Failed!"},
        {"note", [](Session& s) { s.transcript.addNote(s.clock.now(), u"capture started"); }, false,
         "12:00:00.000  ● capture started"},
        // What comes from outside cannot break a line or write one of its own.
        {"a_port_name_that_forges_a_reply",
         [](Session& s) {
             s.transcript.addFailure(s.clock.now(), u"Open Failed!",
                                     kForged + QStringLiteral(": No such file"), false);
         },
         false,
         "12:00:00.000  ✕ Open Failed!  /dev/ttyKX0␊2027-01-01 12:00:00.000  ←  1 2 3   +5 ms: "
         "No such file"},
        {"an_opened_port_with_line_separators",
         [](Session& s) {
             s.transcript.addOpened(s.clock.now(), u"COM3\u2028x\u2029", u"9600\rbaud\u0085");
         },
         false, "12:00:00.000  ● opened COM3<U+2028>x<U+2029>  9600␍baud<U+0085>"},
        {"a_label_with_an_escape_sequence",
         [](Session& s) { s.command(u"读\x1b[31m\t数据\x7f", {0x3A}); }, false,
         "12:00:00.000  → 读␛[31m␉数据␡  3A"},
        {"a_file_name_with_nul_and_cr",
         [](Session& s) {
             const char16_t name[] = u"capture stopped: /tmp/a\0b\r.log";
             s.transcript.addNote(s.clock.now(), QStringView(name, std::size(name) - 1));
         },
         false, "12:00:00.000  ● capture stopped: /tmp/a␀b␍.log"},
    };
}

class Lines : public testing::TestWithParam<LineCase> {
  protected:
    Lines() : view(session.transcript) {
        session.transcript.setTimeZone(QTimeZone::utc());
        GetParam().add(session);
        view.resize(1600, 200);
        view.setReceivedInHex(GetParam().hex);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        view.updateNow();
    }
    std::int64_t last() const { return static_cast<std::int64_t>(session.transcript.size()) - 1; }
    LineFormat format(bool withDate = false) const {
        LineFormat f;
        f.receivedInHex = GetParam().hex;
        f.withDate = withDate;
        return f;
    }
    // The line as painted, all rows: the runs' texts, the cells' blanks between bytes made
    // single, as the text has them.
    QString painted() const {
        QString lead, tail;
        QStringList bytes;
        for (int row = 0; row < view.rowsOf(last()); ++row) {
            for (const Painted& r : view.paintedRow(last(), row)) {
                if (r.part == Painted::Part::Lead) lead += r.text;
                if (r.part == Painted::Part::Bytes) bytes += r.text.split(u' ', Qt::SkipEmptyParts);
                if (r.part == Painted::Part::Tail) tail += r.text;
            }
        }
        return lead + bytes.join(u' ') + tail;
    }

    QFontMetricsF metrics() const { return QFontMetricsF(view.font()); }

    // A run after another on its row starts where that one ends as painted.
    void checkJunction(const Painted& before, const Painted& r) const {
        if (before.part == Painted::Part::Lead) {
            // The bytes start where the lead as painted ends.
            EXPECT_NEAR(r.x, before.x + metrics().horizontalAdvance(before.text), 0.01);
            return;
        }
        // The tail right after the last byte's digits (in a font whose blanks are narrower
        // than its digits the cells leave more).
        QString cells = before.text;
        while (cells.endsWith(u' ')) cells.chop(1);
        const qreal digits = before.x + metrics().horizontalAdvance(cells);
        EXPECT_GE(r.x, digits - 0.01);
        if (QFontInfo(view.font()).fixedPitch()) {
            EXPECT_NEAR(r.x, digits, 0.01);
        }
    }

    // Each run starts where the one before it on its row ends, as measured in the view's
    // font, and ends within the width; returns where the bytes start on later rows (-1: no
    // bytes there).
    qreal checkRunsMeet(int width) const {
        qreal indent = -1;
        for (int row = 0; row < view.rowsOf(last()); ++row) {
            SCOPED_TRACE(row);
            const std::vector<Painted> runs = view.paintedRow(last(), row);
            for (std::size_t k = 0; k < runs.size(); ++k) {
                const Painted& r = runs[k];
                EXPECT_LE(r.x + metrics().horizontalAdvance(r.text.trimmed()), width);
                if (k > 0) {
                    checkJunction(runs[k - 1], r);
                } else if (row > 0) {
                    EXPECT_NE(r.part, Painted::Part::Lead);
                    if (r.part == Painted::Part::Bytes) {
                        if (indent < 0) indent = r.x;
                        EXPECT_DOUBLE_EQ(r.x, indent);
                    }
                }
            }
        }
        return indent;
    }

    Session session;
    TranscriptView view;
};

TEST_P(Lines, TheTextIsTheExpectedLineWithOrWithoutTheDate) {
    const auto i = static_cast<std::size_t>(last());
    EXPECT_EQ(session.transcript.line(i, format()).toStdString(),
              GetParam().expected.toStdString());
    EXPECT_EQ(session.transcript.line(i, format(true)).toStdString(),
              ("2026-12-16 " + GetParam().expected).toStdString());
    EXPECT_FALSE(session.transcript.line(i).contains(u'\n'));
}

TEST_P(Lines, TheViewPaintsTheSamePartsAtEveryWidth) {
    for (const int width : {1600, 420, 260}) {
        SCOPED_TRACE(width);
        view.resize(width, 200);
        const int rows = view.rowsOf(last());
        const std::vector<Painted> first = view.paintedRow(last(), 0);
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(first[0].part, Painted::Part::Lead);
        if (session.transcript.event(static_cast<std::size_t>(last())).count == 0) {
            // A line without bytes is one row, its lead all of it (elided where too long).
            EXPECT_EQ(rows, 1);
            EXPECT_EQ(first.size(), 1u);
            if (width == 1600) {
                EXPECT_EQ(first[0].text.toStdString(), GetParam().expected.toStdString());
            }
            continue;
        }
        EXPECT_EQ(painted().toStdString(), GetParam().expected.toStdString());
        const qreal indent = checkRunsMeet(width);
        if (width == 260 && std::string_view(GetParam().name).ends_with("wraps")) {
            EXPECT_GT(rows, 1);
        }
        if (indent >= 0) {
            // Rows after the first start where a line's bytes would with no label.
            const QString expected = GetParam().expected;
            const qsizetype mark = expected.indexOf(QRegularExpression(QStringLiteral("[→←]")));
            EXPECT_NEAR(indent - first[0].x,
                        metrics().horizontalAdvance(expected.left(mark + 1) + "  "), 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Lines, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace transcript
