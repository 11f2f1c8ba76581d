// Termination signals: the first reaches the event loop as one call, a second ends the
// process at once, and the signals' earlier actions come back when the object goes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "platform/termination_signals.h"
#include "support/wait_until.h"

namespace {

using platform::TerminationSignals;

struct sigaction actionOf(int signo) {
    struct sigaction action {};
    sigaction(signo, nullptr, &action);
    return action;
}

class TerminationSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, FirstSignalIsOneCallFromTheEventLoop) {
    int calls = 0;
    auto caught = TerminationSignals::catchRequests([&] { ++calls; });
    ASSERT_TRUE(caught) << caught.error().message;

    // From another thread, as a kill() of the process may land on any thread.
    std::thread([] { std::raise(GetParam()); }).join();
    EXPECT_EQ(calls, 0) << "called from the handler, not from the loop";
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_P(TerminationSignalsTest, SecondSignalEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto caught = TerminationSignals::catchRequests([] { std::_Exit(0); });
            // No loop runs between the two: only the handler can end the process.
            std::raise(GetParam());
            std::raise(GetParam());
            std::_Exit(3);
        },
        ::testing::KilledBySignal(GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(EachSignal, TerminationSignalsTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(TerminationSignals, EarlierActionsComeBackAndIgnoredSignalsStayIgnored) {
    std::signal(SIGHUP, SIG_IGN);  // as under nohup
    bool called = false;
    {
        auto caught = TerminationSignals::catchRequests([&] { called = true; });
        ASSERT_TRUE(caught) << caught.error().message;
        EXPECT_EQ(actionOf(SIGHUP).sa_handler, SIG_IGN);
        EXPECT_NE(actionOf(SIGTERM).sa_handler, SIG_DFL);

        // Only one catcher per process: the handler has one pipe to write into.
        auto again = TerminationSignals::catchRequests([] {});
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, platform::ErrorKind::BadArgument);

        std::raise(SIGHUP);
        QCoreApplication::processEvents();
        EXPECT_FALSE(called);
    }
    EXPECT_EQ(actionOf(SIGTERM).sa_handler, SIG_DFL);
    EXPECT_EQ(actionOf(SIGINT).sa_handler, SIG_DFL);
    EXPECT_EQ(actionOf(SIGHUP).sa_handler, SIG_IGN);
    std::signal(SIGHUP, SIG_DFL);

    // Gone, it can be made again.
    EXPECT_TRUE(TerminationSignals::catchRequests([] {}));
}

}  // namespace
