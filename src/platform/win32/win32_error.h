// Win32 error codes (GetLastError) as the platform's errors: the one place where they are
// sorted into kinds, as kindOfErrno sorts errno values.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// The kind a Win32 error code stands for.
ErrorKind kindOfWin32Error(unsigned long code);

// The system's own text for the code, in UTF-8, without its closing period and line break
// ("Access is denied"); "error <code>" when the system has none.
std::string win32Message(unsigned long code);

// "<what>: <the system's text>", of the kind kindOfWin32Error gives; osCode is the code.
Error win32Error(unsigned long code, const std::string& what);

}  // namespace platform
