#include "platform/win32/win32_error.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace platform {

ErrorKind kindOfWin32Error(unsigned long code) {
    switch (code) {
        // A driver without the call: EscapeCommFunction on a port with no modem lines, a
        // virtual port without some communications function.
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ErrorKind::NotSupported;
        // What a port answers once its device is gone: an unplugged USB adapter (its driver
        // fails what follows with these), or under Wine a pseudo-terminal whose other side
        // closed (ERROR_NOT_READY, and ERROR_BROKEN_PIPE from a read).
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_BROKEN_PIPE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEV_NOT_EXIST:
            return ErrorKind::HungUp;
        case ERROR_TIMEOUT:
        case ERROR_SEM_TIMEOUT:
            return ErrorKind::TimedOut;
        default:
            return ErrorKind::OsFailure;
    }
}

std::string win32Message(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", n);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
            message.back() == L'.' || message.back() == L'\x3002')) {  // the ideographic full stop
        message.pop_back();
    }
    if (message.empty()) return "error " + std::to_string(code);
    return toUtf8(message);
}

Error win32Error(unsigned long code, const std::string& what) {
    return {kindOfWin32Error(code), static_cast<int>(code), what + ": " + win32Message(code)};
}

}  // namespace platform
