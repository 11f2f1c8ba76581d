#include "platform/result.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error Error::fromErrno(int code, const std::string& what) {
    ErrorKind kind = ErrorKind::OsFailure;
    if (code == ENOTTY) kind = ErrorKind::NotSupported;
    if (code == EIO || code == ENXIO || code == ENODEV) kind = ErrorKind::HungUp;
    return {kind, code, what + ": " + std::strerror(code)};
}

}  // namespace platform
