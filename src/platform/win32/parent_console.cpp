#include "platform/win32/parent_console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/win32_text.h"

namespace platform {

bool useParentConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return false;  // redirected, or a console's
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    // The C library's streams were set up without a console: point them at it.
    if (!std::freopen("CONOUT$", "w", stdout)) return true;
    if (!std::freopen("CONOUT$", "w", stderr)) return true;
    return true;
}

void writeText(std::FILE* stream, std::string_view text, bool joined) {
    std::fflush(stream);
    // The stream's own handle: after useParentConsole() the console's, whatever the process's
    // standard handles say.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    std::wstring wide = toWide(text);
    if (joined) wide = L"\r\n" + wide;
    // A console wants CR LF; the text's lines end in LF alone.
    std::wstring lines;
    lines.reserve(wide.size() + wide.size() / 16);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) lines += L'\r';
        lines += wide[i];
    }
    DWORD written = 0;
    WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace platform
