// A station's run of its script against a simulated module: a clock the test moves, replies
// that come in the pieces and at the times a table says, and the events and result the run
// reports.
#include "runner/station_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "runner/script_compiler.h"
#include "runner/script_parser.h"

namespace {

using runner::RunEvent;
using runner::StationResult;
using runner::Verdict;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

runner::Plan planOf(const char16_t* text) {
    const auto parsed = runner::parseScript(QString::fromUtf16(text));
    EXPECT_TRUE(parsed.errors.empty());
    auto compiled = runner::compileScript(parsed.script, {});
    EXPECT_TRUE(compiled.errors.empty()) << compiled.errors[0].message.toStdString();
    return compiled.plan;
}

// A piece of a reply: `afterMs` after the frame's last byte.
struct Piece {
    int afterMs;
    Bytes bytes;
};

// The module: each frame's reply, in order of the frames sent (frames past the list get none).
class SimulatedStation : public runner::StationHost {
  public:
    explicit SimulatedStation(std::vector<std::vector<Piece>> replies)
        : replies_(std::move(replies)) {}

    std::optional<platform::Timestamp> sendFrame(const runner::PlanStep& command) override {
        sent.push_back(command.frame);
        if (failOnFrame == static_cast<int>(sent.size())) {
            run->linkFailed(QStringLiteral("Send Failed!"),
                            QStringLiteral("/dev/pts/9: Input/output error"));
            return std::nullopt;
        }
        // The byte gap and the command's pauses take their time, as on the line.
        for (std::size_t i = 0; i < command.frame.size(); ++i) {
            now_ += command.pace;
            if (i < 3) now_ += command.pausesAfter[i];
        }
        const std::size_t k = sent.size() - 1;
        if (k < replies_.size()) {
            for (const Piece& p : replies_[k])
                pending_.emplace(now_ + milliseconds(p.afterMs), p.bytes);
        }
        return stamp(now_);
    }
    platform::Timestamp now() const override { return stamp(now_); }
    void wakeAt(SteadyTime at) override { wake_ = at; }
    void report(const RunEvent& e) override { events.push_back(e); }
    void finished(StationResult r) override { result = r; }

    // Moves the clock from event to event until the run is done.
    void runToEnd() {
        run->start();
        while (!run->done()) {
            const bool delivery =
                !pending_.empty() && (!wake_ || pending_.begin()->first <= *wake_);
            if (delivery) {
                const auto it = pending_.begin();
                now_ = std::max(now_, it->first);
                const Bytes bytes = it->second;
                pending_.erase(it);
                run->received(bytes, stamp(now_));
            } else if (wake_) {
                now_ = std::max(now_, *wake_);
                wake_.reset();
                run->wake();
            } else {
                FAIL() << "the run waits for nothing";
            }
        }
    }

    std::vector<const RunEvent*> checks() const {
        std::vector<const RunEvent*> out;
        for (const RunEvent& e : events) {
            if (e.kind == RunEvent::Kind::Checked) out.push_back(&e);
        }
        return out;
    }

    runner::StationRun* run = nullptr;
    std::vector<Bytes> sent;
    std::vector<RunEvent> events;
    std::optional<StationResult> result;
    int failOnFrame = 0;

  private:
    static platform::Timestamp stamp(SteadyTime t) {
        return {t, std::chrono::system_clock::time_point(t.time_since_epoch() +
                                                         std::chrono::hours(24 * 365 * 57))};
    }
    std::vector<std::vector<Piece>> replies_;
    std::multimap<SteadyTime, Bytes> pending_;
    std::optional<SteadyTime> wake_;
    SteadyTime now_{std::chrono::seconds(1000)};
};

struct ScriptedRun {
    runner::Plan plan;
    SimulatedStation host;
    runner::StationRun run;
    ScriptedRun(const char16_t* script, std::vector<std::vector<Piece>> replies,
                bool failFast = false)
        : plan(planOf(script)),
          host(std::move(replies)),
          run(plan, {QStringLiteral("01"), QStringLiteral("/dev/pts/9"), QStringLiteral("s.kxs")},
              host, failFast) {
        host.run = &run;
        host.runToEnd();
    }
};

TEST(StationRun, JudgesEachReplyAndKeepsALateOneOutOfTheNextCommand) {
    ScriptedRun r(
        u"test \"first\"\n"
        u"  disk-test\n"
        u"  expect 71 00 within 100ms\n"  // in two pieces: pass
        u"  close\n"
        u"  expect 67 00 within 100ms\n"  // late: it comes at +150 ms
        u"  open /A\n"
        u"  expect 64 02 within 100ms\n"  // must not see the late bytes
        u"end\n"
        u"test \"second\"\n"
        u"  read 1\n"
        u"  expect 7B 01 within 100ms\n"  // wrong at byte 2
        u"  seek 0\n"
        u"  expect nothing within 50ms\n"  // passes; the bytes after it are not judged
        u"  send 3A 0A 00\n"               // no expect: recorded only
        u"  wait 30ms\n"
        u"  disk-test\n"
        u"  expect 71 00 within 100ms\n"  // passes, then one byte more: extra
        u"  wait 40ms\n"
        u"end\n",
        {{{5, {0x71}}, {9, {0x00}}},
         {{150, {0x67, 0x00}}},
         {{3, {0x64, 0x02}}},
         {{4, {0x7B, 0x02}}},
         {{60, {0x7A}}},
         {{2, {0x0A, 0x00}}},
         {{2, {0x71, 0x00}}, {20, {0x09}}}});
    EXPECT_EQ(r.host.result, StationResult::Failed);
    const auto checks = r.host.checks();
    ASSERT_EQ(checks.size(), 7u);
    EXPECT_EQ(checks[0]->verdict, Verdict::Pass);
    EXPECT_DOUBLE_EQ(*checks[0]->ms, 9);
    EXPECT_EQ(checks[1]->verdict, Verdict::Late);
    EXPECT_DOUBLE_EQ(*checks[1]->ms, 150);
    EXPECT_EQ(checks[2]->verdict, Verdict::Pass);
    EXPECT_EQ(checks[2]->bytes, (Bytes{0x64, 0x02}));
    EXPECT_EQ(checks[3]->verdict, Verdict::Wrong);
    EXPECT_EQ(checks[3]->wrongIndex, 1u);
    EXPECT_EQ(checks[4]->verdict, Verdict::Pass);
    EXPECT_TRUE(checks[4]->nothing);
    EXPECT_EQ(checks[5]->verdict, Verdict::Pass);
    EXPECT_EQ(checks[6]->verdict, Verdict::Extra);  // the same check, revised
    EXPECT_EQ(checks[6]->extra, (Bytes{0x09}));

    // The bytes nobody judged are reported as they came: the seek's late byte came after the
    // next command had gone out, so it is that command's.
    std::vector<Bytes> unjudged;
    for (const RunEvent& e : r.host.events) {
        if (e.kind == RunEvent::Kind::Received) unjudged.push_back(e.bytes);
    }
    EXPECT_EQ(unjudged, (std::vector<Bytes>{{0x0A, 0x00}, {0x7A}}));

    // Tests end with whether their checks passed; the station's counts add up.
    std::vector<std::pair<QString, bool>> tests;
    for (const RunEvent& e : r.host.events) {
        if (e.kind == RunEvent::Kind::TestEnded) tests.emplace_back(e.label, e.passed);
    }
    EXPECT_EQ(tests, (std::vector<std::pair<QString, bool>>{{QStringLiteral("first"), false},
                                                            {QStringLiteral("second"), false}}));
    const RunEvent& end = r.host.events.back();
    EXPECT_EQ(end.kind, RunEvent::Kind::Finished);
    EXPECT_EQ(end.checksPassed, 3);
    EXPECT_EQ(end.checksFailed, 3);
    EXPECT_EQ(end.checksNotRun, 0);
    EXPECT_EQ(end.firstByte.count, 5u);  // every check that got bytes
    EXPECT_DOUBLE_EQ(end.lastByte.max, 150);
}

TEST(StationRun, AReplyBeforeItsExpectIsJudgedAndRepeatsRunTheirRounds) {
    ScriptedRun r(
        u"repeat 3\n"
        u"  version\n"
        u"  wait 20ms\n"
        u"  expect 0A 00 within 10ms\n"  // the reply came during the wait, at +4 ms
        u"end\n",
        {{{4, {0x0A, 0x00}}}, {{4, {0x0A, 0x00}}}, {{4, {0x0A, 0x00}}}});
    EXPECT_EQ(r.host.result, StationResult::Passed);
    EXPECT_EQ(r.host.sent, (std::vector<Bytes>(3, Bytes{0x3A, 0x0A, 0x00})));
    for (const RunEvent* c : r.host.checks()) EXPECT_EQ(c->verdict, Verdict::Pass);
    EXPECT_EQ(r.host.checks().size(), 3u);
}

TEST(StationRun, FailFastEndsAtTheFirstFailureAndCountsWhatDidNotRun) {
    ScriptedRun r(
        u"disk-test\nexpect 71 00 within 50ms\ndisk-test\nexpect 71 00\nclose\nexpect 67 00\n",
        {{{1, {0x70, 0x00}}}}, true);
    EXPECT_EQ(r.host.result, StationResult::Failed);
    EXPECT_EQ(r.host.sent.size(), 1u);
    EXPECT_EQ(r.host.events.back().checksNotRun, 2);
}

TEST(StationRun, ShortReplyAndALinkThatFailsMidRun) {
    ScriptedRun shortReply(u"disk-test\nexpect 71 00 within 50ms\n", {{{1, {0x71}}}});
    ASSERT_EQ(shortReply.host.checks().size(), 1u);
    EXPECT_EQ(shortReply.host.checks()[0]->verdict, Verdict::Short);
    EXPECT_EQ(shortReply.host.result, StationResult::Failed);

    runner::Plan plan = planOf(u"disk-test\nexpect 71 00\nclose\nexpect 67 00\n");
    SimulatedStation host({{{1, {0x71, 0x00}}}});
    host.failOnFrame = 2;
    runner::StationRun run(plan, {QStringLiteral("02"), QStringLiteral("/dev/pts/9"), {}}, host,
                           false);
    host.run = &run;
    host.runToEnd();
    EXPECT_EQ(host.result, StationResult::Errored);
    const auto failed = std::find_if(host.events.begin(), host.events.end(), [](const RunEvent& e) {
        return e.kind == RunEvent::Kind::Failed;
    });
    ASSERT_NE(failed, host.events.end());
    EXPECT_EQ(failed->label, QStringLiteral("Send Failed!"));
    EXPECT_EQ(failed->line, 3);
    EXPECT_EQ(host.events.back().checksNotRun, 1);
}

}  // namespace
