// A Win32 program on its own, no Qt: drives one COM port through the overlapped calls that the
// serial backend makes, and prints what each call answered, one line per step. comm_probe.py runs
// it under Wine with the port mapped to a pseudo-terminal, plays the other end of the line and
// checks the lines. When this fails, the backend's tests fail for the environment's sake.
//
// Usage: comm_probe COMn SCENARIO (the scenarios are listed in main()). The line "WAITING" says
// that a WaitCommEvent is pending and the other end may act; "GO?" waits for a line on standard
// input before going on.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE port = INVALID_HANDLE_VALUE;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// "<what> ok" or "<what> error <code>" for a call that answered `ok`.
void sayCall(const char* what, BOOL ok) {
    if (ok)
        say("%s ok", what);
    else
        say("%s error %lu", what, GetLastError());
}

// Waits until the other end has done its part.
void awaitGo() {
    say("GO?");
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) say("stdin closed");
}

struct Overlapped {
    OVERLAPPED ov{};
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
};

// How an overlapped call ended: ERROR_SUCCESS, its error, or WAIT_TIMEOUT when it is still
// pending after `millis`.
DWORD finish(Overlapped& o, DWORD millis, DWORD* transferred) {
    if (WaitForSingleObject(o.ov.hEvent, millis) == WAIT_TIMEOUT) return WAIT_TIMEOUT;
    if (!GetOverlappedResult(port, &o.ov, transferred, FALSE)) return GetLastError();
    return ERROR_SUCCESS;
}

// What the backend does at open: exclusive, overlapped, reads that return at once, 8N1 at
// 115200 with every other field kept, receive events, DTR raised.
bool openPort(const char* name) {
    std::wstring path = L"\\\\.\\";
    for (const char* c = name; *c; ++c) path += static_cast<wchar_t>(*c);
    port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        say("open error %lu", GetLastError());
        return false;
    }
    sayCall("setup", SetupComm(port, 4096, 4096));
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    sayCall("timeouts", SetCommTimeouts(port, &timeouts));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    sayCall("getstate", GetCommState(port, &dcb));
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    sayCall("setstate", SetCommState(port, &dcb));
    DCB back{};
    back.DCBlength = sizeof back;
    GetCommState(port, &back);
    say("state %lu %u %u %u", back.BaudRate, back.ByteSize, back.Parity, back.StopBits);
    sayCall("mask", SetCommMask(port, EV_RXCHAR));
    sayCall("dtr", EscapeCommFunction(port, SETDTR));
    return true;
}

void clearErrors() {
    DWORD errors = 0;
    COMSTAT stat{};
    if (ClearCommError(port, &errors, &stat))
        say("clear ok errors %lu in %lu", errors, stat.cbInQue);
    else
        say("clear error %lu", GetLastError());
}

void readQueued() {
    char buffer[8192];
    Overlapped o;
    DWORD n = 0;
    DWORD code = ERROR_SUCCESS;
    if (!ReadFile(port, buffer, sizeof buffer, &n, &o.ov)) {
        code = GetLastError();
        if (code == ERROR_IO_PENDING) code = finish(o, 2000, &n);
    }
    if (code == ERROR_SUCCESS)
        say("read ok %lu %.*s", n, static_cast<int>(n < 16 ? n : 16), buffer);
    else
        say("read error %lu", code);
}

void write(const char* text) {
    Overlapped o;
    DWORD n = 0;
    DWORD code = ERROR_SUCCESS;
    if (!WriteFile(port, text, static_cast<DWORD>(std::strlen(text)), &n, &o.ov)) {
        code = GetLastError();
        if (code == ERROR_IO_PENDING) code = finish(o, 2000, &n);
    }
    if (code == ERROR_SUCCESS)
        say("write ok %lu", n);
    else
        say("write error %lu", code);
}

// Starts a WaitCommEvent; true when it is pending (otherwise says how it ended at once).
bool startWait(Overlapped& o, DWORD& events) {
    events = 0;
    if (WaitCommEvent(port, &events, &o.ov)) {
        say("wait at once events %lu", events);
        return false;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        say("wait error %lu", GetLastError());
        return false;
    }
    return true;
}

void endWait(Overlapped& o, const DWORD& events, DWORD millis) {
    DWORD n = 0;
    const DWORD code = finish(o, millis, &n);
    if (code == WAIT_TIMEOUT)
        say("wait still pending");
    else if (code == ERROR_SUCCESS)
        say("wait ok events %lu", events);
    else
        say("wait error %lu", code);
}

// A pending wait, then whatever the other end does meanwhile; the wait's end, the count and
// the read.
void waitThenRead() {
    Overlapped o;
    DWORD events = 0;
    if (startWait(o, events)) {
        say("WAITING");
        endWait(o, events, 5000);
    }
    clearErrors();
    readQueued();
}

// The other end writes while a wait is pending; then a write from here reaches it.
int roundTrip() {
    waitThenRead();
    write("PING");
    awaitGo();
    return 0;
}

// The other end closes while a wait is pending; then what a write, a new wait and the modem
// status say.
int hangUp() {
    waitThenRead();
    write("X");
    Overlapped again;
    DWORD events = 0;
    if (startWait(again, events)) endWait(again, events, 1000);
    DWORD modem = 0;
    if (GetCommModemStatus(port, &modem))
        say("modem ok %lu", modem);
    else
        say("modem error %lu", GetLastError());
    return 0;
}

// Something on this side during a pending wait: does the wait end, and how; then the next
// wait works as before.
int duringWait(const std::string& what) {
    Overlapped o;
    DWORD events = 0;
    if (!startWait(o, events)) return 1;
    Sleep(200);
    if (what == "mask") {
        sayCall("setmask", SetCommMask(port, EV_RXCHAR));
    } else if (what == "mask0") {
        sayCall("setmask", SetCommMask(port, 0));
    } else if (what == "cancel") {
        sayCall("cancel", CancelIoEx(port, &o.ov));
    } else if (what == "purge") {
        sayCall("purge", PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    }
    endWait(o, events, 1000);
    if (what == "cancel" || what == "purge") SetCommMask(port, EV_RXCHAR);  // ends it at last
    endWait(o, events, 1000);
    sayCall("setmask", SetCommMask(port, EV_RXCHAR));
    waitThenRead();
    return 0;
}

// CloseHandle while a wait is pending: the wait ends, and with what status.
int closeDuringWait() {
    Overlapped o;
    DWORD events = 0;
    if (!startWait(o, events)) return 1;
    Sleep(200);
    const HANDLE h = port;
    port = INVALID_HANDLE_VALUE;
    sayCall("close", CloseHandle(h));
    if (WaitForSingleObject(o.ov.hEvent, 2000) == WAIT_OBJECT_0)
        say("wait ended status %#lx", static_cast<unsigned long>(o.ov.Internal));
    else
        say("wait still pending");
    return 0;
}

// A read with nothing queued, where the time-outs say "return at once"; then CancelIoEx on it.
int emptyRead() {
    char buffer[16];
    Overlapped o;
    DWORD n = 0;
    if (ReadFile(port, buffer, sizeof buffer, &n, &o.ov)) {
        say("read ok %lu", n);
        return 0;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        say("read error %lu", GetLastError());
        return 0;
    }
    const DWORD early = finish(o, 300, &n);
    if (early != WAIT_TIMEOUT) {
        say(early == ERROR_SUCCESS ? "read ok %lu" : "read error %lu",
            early == ERROR_SUCCESS ? n : early);
        return 0;
    }
    say("read pending");
    sayCall("cancel", CancelIoEx(port, &o.ov));
    const DWORD code = finish(o, 2000, &n);
    say(code == ERROR_SUCCESS ? "cancelled read ok %lu" : "cancelled read error %lu",
        code == ERROR_SUCCESS ? n : code);
    return 0;
}

// The other end sends more than a pty queues (4095 bytes) before anything is read: what the
// count says and how much each read gets.
int counts() {
    awaitGo();
    for (int i = 0; i < 3; ++i) {
        clearErrors();
        readQueued();
    }
    return 0;
}

// Writes while the other end reads nothing, until a write stays pending; then cancels it.
int fullOutput() {
    char chunk[1024];
    std::memset(chunk, 'w', sizeof chunk);
    for (int i = 0; i < 1024; ++i) {
        Overlapped o;
        DWORD n = 0;
        if (WriteFile(port, chunk, sizeof chunk, &n, &o.ov)) continue;
        DWORD code = GetLastError();
        if (code == ERROR_IO_PENDING) code = finish(o, 300, &n);
        if (code == ERROR_SUCCESS) continue;
        if (code != WAIT_TIMEOUT) {
            say("write error %lu", code);
            return 1;
        }
        say("write pending after %d KB", i);
        sayCall("cancel", CancelIoEx(port, &o.ov));
        code = finish(o, 2000, &n);
        say(code == ERROR_SUCCESS ? "cancelled write ok %lu" : "cancelled write error %lu",
            code == ERROR_SUCCESS ? n : code);
        return 0;
    }
    say("no write stayed pending");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        say("usage: comm_probe COMn roundtrip|hangup|mask|mask0|cancel|purge|close|emptyread|"
            "counts|full");
        return 2;
    }
    if (!openPort(argv[1])) return 1;
    const std::string scenario = argv[2];
    int code = 2;
    if (scenario == "roundtrip")
        code = roundTrip();
    else if (scenario == "hangup")
        code = hangUp();
    else if (scenario == "mask" || scenario == "mask0" || scenario == "cancel" ||
             scenario == "purge")
        code = duringWait(scenario);
    else if (scenario == "close")
        code = closeDuringWait();
    else if (scenario == "emptyread")
        code = emptyRead();
    else if (scenario == "counts")
        code = counts();
    else if (scenario == "full")
        code = fullOutput();
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    say("END");
    return code;
}
