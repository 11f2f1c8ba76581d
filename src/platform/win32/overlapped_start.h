// What a ReadFile or WriteFile in overlapped mode that returned FALSE means, by the error code
// GetLastError() then gives. Some serial drivers fail such a call leaving the code 0: a write
// then counts as done (the byte went), a read as still running (its end is waited for), as for
// ERROR_IO_PENDING.
#pragma once

#include <windows.h>

namespace platform {

enum class OverlappedStart {
    Done,     // the call has ended as asked
    Running,  // it goes on in the background: wait for its end
    Failed,   // `code` is the reason
};

inline OverlappedStart writeStartedAs(DWORD code) {
    if (code == ERROR_SUCCESS) return OverlappedStart::Done;
    return code == ERROR_IO_PENDING ? OverlappedStart::Running : OverlappedStart::Failed;
}

inline OverlappedStart readStartedAs(DWORD code) {
    return code == ERROR_SUCCESS || code == ERROR_IO_PENDING ? OverlappedStart::Running
                                                             : OverlappedStart::Failed;
}

}  // namespace platform
