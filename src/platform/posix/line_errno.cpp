#include "platform/posix/line_errno.h"

#include <cerrno>

namespace platform {

ErrorKind kindOfLineErrno(int code) {
    switch (code) {
        case EIO:
        case ENXIO:
        case ENODEV:
            return ErrorKind::HungUp;
        default:
            return kindOfErrno(code);
    }
}

Error lineError(int code, const std::string& what) {
    Error error = Error::fromErrno(code, what);
    error.kind = kindOfLineErrno(code);
    return error;
}

}  // namespace platform
