#include "platform/win32/parent_console.h"

#include <windows.h>

#include <cstdio>

namespace platform {

void useParentConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;  // redirected, or a console's
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The C library's streams were set up without a console: point them at it.
    if (!std::freopen("CONOUT$", "w", stdout)) return;
    if (!std::freopen("CONOUT$", "w", stderr)) return;
}

}  // namespace platform
