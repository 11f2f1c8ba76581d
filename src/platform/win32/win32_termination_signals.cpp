// Termination requests on Windows: the console's Ctrl+C, Ctrl+Break and close (and, for a
// program with a console, log-off and shut-down), and the desktop's end of session.
//
// Console events arrive on a thread the system makes for them: the handler posts the request
// to the UI thread's loop, as a signal handler writes into a pipe on POSIX. Windows ends the
// process as soon as the handler of a close, log-off or shut-down event returns, so that
// handler holds the process until the object is destroyed, which main() does after the window
// has closed. A second event lets the system's default handler end the process at once.
//
// The end of session arrives as WM_ENDSESSION on a hidden top-level window of the UI thread
// (every top-level window gets it, shown or not). Windows ends the process when it returns, so
// the request is handed over there and then, and the visible windows are closed the normal way
// (their close steps run) before it returns. The same window takes WM_CLOSE, which taskkill
// (without /F) sends every top-level window of a program it is told to end: a request like
// Ctrl+C, handed to the loop; a second one ends the process at once.
#include <windows.h>

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <atomic>
#include <mutex>

#include "platform/termination_signals.h"
#include "platform/win32/win32_error.h"

namespace platform {

namespace {

constexpr const wchar_t* kWindowClass = L"kx620m.TerminationRequests";

std::atomic<bool> objectLives{false};
std::atomic<int> requestsSeen{0};

// The console handler's way to the live object; the mutex keeps the object alive while the
// handler posts to it.
std::mutex liveMutex;
TerminationSignals* liveObject = nullptr;
void (*postToLive)(TerminationSignals*) = nullptr;
HANDLE closeDone = nullptr;  // set once the live object is destroyed

BOOL WINAPI onConsoleEvent(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    // The second request: the default handler, which ends the process at once.
    if (requestsSeen.fetch_add(1) > 0) return FALSE;
    HANDLE done = nullptr;
    {
        std::lock_guard lock(liveMutex);
        if (liveObject == nullptr) return FALSE;
        postToLive(liveObject);
        done = closeDone;
    }
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // The process ends when this returns: not before the window has closed (the system's own
    // bound, some seconds, still applies).
    WaitForSingleObject(done, INFINITE);
    return TRUE;
}

}  // namespace

struct TerminationSignals::Os {
    std::function<void()> onRequest;
    bool delivered = false;
    HWND window = nullptr;
    bool consoleHandler = false;
    QObject receiver;  // lives on the UI thread; posted requests die with it

    Os() = default;
    Os(const Os&) = delete;
    Os& operator=(const Os&) = delete;

    ~Os() {
        if (consoleHandler) SetConsoleCtrlHandler(onConsoleEvent, FALSE);
        if (window != nullptr) DestroyWindow(window);
    }

    void deliver() {
        if (delivered) return;
        delivered = true;
        onRequest();
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* os = reinterpret_cast<Os*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (os != nullptr && message == WM_CLOSE) {
            if (requestsSeen.fetch_add(1) > 0) ExitProcess(1);
            QMetaObject::invokeMethod(
                &os->receiver, [os] { os->deliver(); }, Qt::QueuedConnection);
            return 0;
        }
        if (os != nullptr && message == WM_ENDSESSION && wParam == TRUE) {
            requestsSeen.fetch_add(1);
            os->deliver();
            // The session ends when this returns: close the windows now, the normal way.
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                QPointer<QWindow> alive(window);
                if (alive && alive->isVisible()) alive->close();
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    Status makeWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return win32Error(GetLastError(), "registering the end-of-session window");
        // Top-level (not message-only): only top-level windows hear of the session's end.
        window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        if (window == nullptr)
            return win32Error(GetLastError(), "making the end-of-session window");
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return Status::success();
    }
};

Result<std::unique_ptr<TerminationSignals>> TerminationSignals::catchRequests(
    std::function<void()> onRequest) {
    if (objectLives.exchange(true))
        return Error::of(ErrorKind::BadArgument, "termination signals are caught already");
    auto os = std::make_unique<Os>();
    os->onRequest = std::move(onRequest);
    requestsSeen.store(0);
    std::unique_ptr<TerminationSignals> object(new TerminationSignals(std::move(os)));
    if (auto made = object->os_->makeWindow(); !made) return made.error();
    {
        std::lock_guard lock(liveMutex);
        if (closeDone == nullptr) closeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(closeDone);
        liveObject = object.get();
        postToLive = [](TerminationSignals* live) {
            Os* raw = live->os_.get();
            QMetaObject::invokeMethod(
                &raw->receiver, [raw] { raw->deliver(); }, Qt::QueuedConnection);
        };
    }
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        return win32Error(GetLastError(), "catching the console's events");
    object->os_->consoleHandler = true;
    return object;
}

TerminationSignals::TerminationSignals(std::unique_ptr<Os> os) : os_(std::move(os)) {}

TerminationSignals::~TerminationSignals() {
    {
        std::lock_guard lock(liveMutex);
        if (liveObject == this) liveObject = nullptr;
        if (closeDone != nullptr) SetEvent(closeDone);
    }
    os_.reset();
    objectLives.store(false);
}

}  // namespace platform
