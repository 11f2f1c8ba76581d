// Termination requests on Windows as the system delivers them: the session's end as
// WM_ENDSESSION to every top-level window, taskkill's request as WM_CLOSE. (The installed
// program is ended by taskkill in tests/package/check_windows_installer.sh; the console's
// Ctrl+C reaches only a program with a console, which a desktop program under Wine has not.)
#include <windows.h>

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QWidget>

#include "platform/termination_signals.h"
#include "support/wait_until.h"

namespace {

using platform::TerminationSignals;

// A window that counts how it was closed: its close steps ran, or not.
class CountingWindow : public QWidget {
  public:
    int closes = 0;

  protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// What Windows does at the end of a session: every top-level window of the thread is asked,
// then told.
void endTheSession() {
    auto each = [](HWND window, LPARAM message) -> BOOL {
        SendMessageW(window, static_cast<UINT>(message), TRUE, 0);
        return TRUE;
    };
    EnumThreadWindows(GetCurrentThreadId(), each, WM_QUERYENDSESSION);
    EnumThreadWindows(GetCurrentThreadId(), each, WM_ENDSESSION);
}

TEST(Win32TerminationSignals, TheSessionsEndClosesTheWindowsBeforeTheProcessIsEnded) {
    CountingWindow window;
    window.show();
    int requests = 0;
    auto caught = TerminationSignals::catchRequests([&] { ++requests; });
    ASSERT_TRUE(caught) << caught.error().message;

    endTheSession();
    // Windows may end the process as soon as the messages return: all is done by then.
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.isVisible());
}

// taskkill without /F sends WM_CLOSE to every top-level window of the program.
TEST(Win32TerminationSignals, TaskkillsCloseRequestIsHandedToTheLoopOnce) {
    int requests = 0;
    auto caught = TerminationSignals::catchRequests([&] { ++requests; });
    ASSERT_TRUE(caught) << caught.error().message;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        },
        0);
    EXPECT_EQ(requests, 0) << "handed over by the loop, not inside the message";
    EXPECT_TRUE(testsupport::waitUntil([&] { return requests == 1; }));
}

TEST(Win32TerminationSignals, OneObjectAtATime) {
    auto first = TerminationSignals::catchRequests([] {});
    ASSERT_TRUE(first);
    auto second = TerminationSignals::catchRequests([] {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, platform::ErrorKind::BadArgument);
    first.value().reset();
    auto third = TerminationSignals::catchRequests([] {});
    EXPECT_TRUE(third);
}

}  // namespace
