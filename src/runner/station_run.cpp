#include "runner/station_run.h"

#include <algorithm>

namespace runner {

namespace {

double msOf(ReplyMatcher::Micros us) {
    return static_cast<double>(us.count()) / 1000.0;
}

std::int64_t wallUsOf(const platform::Timestamp& t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.wall.time_since_epoch()).count();
}

}  // namespace

StationRun::StationRun(const Plan& plan, StationIdentity who, StationHost& host, bool failFast)
    : plan_(plan), who_(std::move(who)), host_(host), failFast_(failFast) {}

RunEvent StationRun::event(RunEvent::Kind kind) const {
    RunEvent e;
    e.kind = kind;
    e.station = who_.station;
    e.port = who_.port;
    e.wallUs = wallUsOf(host_.now());
    return e;
}

ReplyMatcher::Micros StationRun::sinceCommand(const platform::Timestamp& at) const {
    return std::max(ReplyMatcher::Micros(0), std::chrono::duration_cast<ReplyMatcher::Micros>(
                                                 at.steady - commandEnd_.steady));
}

void StationRun::start() {
    if (state_ != State::Idle) return;
    RunEvent e = event(RunEvent::Kind::Started);
    e.label = who_.script;
    host_.report(e);
    stack_.push_back({&plan_.steps, 0, 1, nullptr});
    state_ = State::Running;
    run();
}

bool StationRun::expectFollows() const {
    const Frame& f = stack_.back();
    for (std::size_t i = f.next; i < f.steps->size(); ++i) {
        const PlanStep::Kind kind = (*f.steps)[i].kind;
        if (kind == PlanStep::Kind::Expect) return true;
        if (kind != PlanStep::Kind::Wait) return false;
    }
    return false;
}

void StationRun::run() {
    // A check that settles inside a hand-off or a wake runs the rest from here; never twice
    // on the stack.
    if (inRun_) return;
    inRun_ = true;
    while (!done_ && state_ == State::Running) {
        if (stack_.empty()) {
            finish(anyFailed_ ? StationResult::Failed : StationResult::Passed);
            break;
        }
        Frame& f = stack_.back();
        if (f.next >= f.steps->size()) {
            if (--f.roundsLeft > 0) {
                f.next = 0;
                continue;
            }
            if (f.test) {
                RunEvent e = event(RunEvent::Kind::TestEnded);
                e.label = f.test->testName;
                e.line = f.test->line;
                e.passed = !testFailed_;
                host_.report(e);
            }
            stack_.pop_back();
            continue;
        }
        const PlanStep& step = (*f.steps)[f.next++];
        switch (step.kind) {
            case PlanStep::Kind::Command:
                runCommand(step, expectFollows());
                break;
            case PlanStep::Kind::Expect:
                beginExpect(step);
                break;
            case PlanStep::Kind::Wait:
                if (step.duration.count() <= 0) break;
                waitUntil_ = host_.now().steady + step.duration;
                state_ = State::Waiting;
                host_.wakeAt(waitUntil_);
                break;
            case PlanStep::Kind::Repeat:
                stack_.push_back({&step.body, 0, step.count, nullptr});
                break;
            case PlanStep::Kind::Test: {
                testFailed_ = false;
                RunEvent e = event(RunEvent::Kind::TestStarted);
                e.label = step.testName;
                e.line = step.line;
                host_.report(e);
                stack_.push_back({&step.body, 0, 1, &step});
                break;
            }
        }
    }
    inRun_ = false;
}

void StationRun::runCommand(const PlanStep& step, bool follows) {
    matcher_.reset();
    buffered_.clear();
    expect_ = nullptr;
    reported_ = Verdict::Pending;
    command_ = &step;
    expectPending_ = follows;
    commandStartUs_ = wallUsOf(host_.now());
    if (!follows) {
        RunEvent e = event(RunEvent::Kind::Sent);
        e.label = step.label;
        e.frame = step.frame;
        e.line = step.line;
        host_.report(e);
    }
    const auto ended = host_.sendFrame(step);
    if (!ended) {
        // The link's failure ends the station when it is told, if it was not already.
        if (!done_) state_ = State::Stalled;
        return;
    }
    commandEnd_ = *ended;
}

void StationRun::beginExpect(const PlanStep& step) {
    expect_ = &step;
    expectPending_ = false;
    matcher_.emplace(step.pattern, step.nothing, step.bound);
    for (const Chunk& c : buffered_) matcher_->feed(c.bytes, sinceCommand(c.at));
    buffered_.clear();
    matcher_->advance(sinceCommand(host_.now()));
    if (matcher_->settled()) {
        settleCheck();
        return;
    }
    state_ = State::Expecting;
    host_.wakeAt(commandEnd_.steady + *matcher_->deadline());
}

void StationRun::settleCheck() {
    reportCheck(false);
    if (!done_ && state_ == State::Expecting) state_ = State::Running;
}

void StationRun::reportCheck(bool revised) {
    const ReplyMatcher& m = *matcher_;
    RunEvent e = event(RunEvent::Kind::Checked);
    // The line reads as the session went: the command's time, then its reply.
    e.wallUs = commandStartUs_;
    e.label = command_->label;
    e.frame = command_->frame;
    e.bytes = m.received();
    e.line = expect_->line;
    e.verdict = m.verdict();
    e.nothing = m.nothing();
    e.expected = m.pattern();
    e.boundMs = msOf(m.bound());
    e.wrongIndex = m.wrongIndex();
    const auto extra = m.extraBytes();
    e.extra.assign(extra.begin(), extra.end());
    if (m.verdict() == Verdict::Short) {
        if (m.lastAt()) e.ms = msOf(*m.lastAt());
    } else if (!m.received().empty()) {
        e.ms = msOf(m.verdictAt());
    }
    host_.report(e);

    const bool pass = m.verdict() == Verdict::Pass;
    if (revised) {
        --passed_;
        ++failed_;
    } else {
        if (m.firstAt()) firstBytes_.push_back(msOf(*m.firstAt()));
        if (m.lastAt()) lastBytes_.push_back(msOf(*m.lastAt()));
        ++(pass ? passed_ : failed_);
    }
    reported_ = m.verdict();
    if (!pass) {
        testFailed_ = true;
        anyFailed_ = true;
        if (failFast_) finish(StationResult::Failed);
    }
}

void StationRun::received(std::span<const std::uint8_t> bytes, const platform::Timestamp& at) {
    if (done_ || bytes.empty()) return;
    if (!command_ || (!matcher_ && !expectPending_)) {
        RunEvent e = event(RunEvent::Kind::Received);
        e.bytes.assign(bytes.begin(), bytes.end());
        if (command_) e.ms = msOf(sinceCommand(at));
        host_.report(e);
        return;
    }
    if (!matcher_) {
        buffered_.push_back({{bytes.begin(), bytes.end()}, at});
        return;
    }
    const bool wasSettled = matcher_->settled();
    matcher_->feed(bytes, sinceCommand(at));
    if (state_ == State::Expecting) {
        if (!matcher_->settled()) {
            host_.wakeAt(commandEnd_.steady + *matcher_->deadline());
            return;
        }
        settleCheck();
        run();
        return;
    }
    if (wasSettled && matcher_->verdict() == Verdict::Extra && reported_ != Verdict::Extra) {
        // The reply went on after it had passed.
        reportCheck(reported_ == Verdict::Pass);
        return;
    }
    if (matcher_->nothing() && matcher_->verdict() == Verdict::Pass) {
        // Past the bound of `expect nothing`: recorded, not judged.
        RunEvent e = event(RunEvent::Kind::Received);
        e.bytes.assign(bytes.begin(), bytes.end());
        e.ms = msOf(sinceCommand(at));
        host_.report(e);
    }
}

void StationRun::wake() {
    if (done_) return;
    const platform::Timestamp now = host_.now();
    if (state_ == State::Waiting) {
        if (now.steady < waitUntil_) {
            host_.wakeAt(waitUntil_);
            return;
        }
        state_ = State::Running;
        run();
        return;
    }
    if (state_ != State::Expecting) return;
    matcher_->advance(sinceCommand(now));
    if (!matcher_->settled()) {
        host_.wakeAt(commandEnd_.steady + *matcher_->deadline());
        return;
    }
    settleCheck();
    run();
}

void StationRun::linkFailed(const QString& notice, const QString& reason) {
    if (done_) return;
    RunEvent e = event(RunEvent::Kind::Failed);
    e.label = notice;
    e.detail = reason;
    if (command_) e.line = command_->line;
    host_.report(e);
    finish(StationResult::Errored);
}

void StationRun::couldNotStart(const QString& notice, const QString& reason) {
    if (state_ != State::Idle) return;
    RunEvent e = event(RunEvent::Kind::Started);
    e.label = who_.script;
    host_.report(e);
    linkFailed(notice, reason);
}

void StationRun::interrupt() {
    if (done_) return;
    finish(StationResult::Interrupted);
}

void StationRun::finish(StationResult result) {
    if (done_) return;
    done_ = true;
    state_ = State::Done;
    RunEvent e = event(RunEvent::Kind::Finished);
    e.result = result;
    e.checksPassed = passed_;
    e.checksFailed = failed_;
    e.checksNotRun = std::max<std::int64_t>(0, expectCount(plan_.steps) - passed_ - failed_);
    e.firstByte = spreadOf(firstBytes_);
    e.lastByte = spreadOf(lastBytes_);
    host_.report(e);
    host_.finished(result);
}

}  // namespace runner
