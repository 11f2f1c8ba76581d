// errno values of calls on an open terminal line, sorted into kinds: what the POSIX device
// answers, where a generic errno would not say that the line went away.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// HungUp for what a terminal answers once its device is gone (an unplugged adapter, the other
// side of a pseudo-terminal closed: EIO, ENXIO, ENODEV); else what kindOfErrno says.
ErrorKind kindOfLineErrno(int code);

// Error::fromErrno, of the kind kindOfLineErrno gives.
Error lineError(int code, const std::string& what);

}  // namespace platform
