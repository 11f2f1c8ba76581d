#include "platform/result.h"

#include <cerrno>
#include <cstring>

namespace platform {

ErrorKind kindOfErrno(int code) {
    switch (code) {
        case ENOTTY:
            return ErrorKind::NotSupported;
        default:
            return ErrorKind::OsFailure;
    }
}

Error Error::fromErrno(int code, const std::string& what) {
    return {kindOfErrno(code), code, what + ": " + std::strerror(code)};
}

Error Error::released(const std::string& what) {
    return of(ErrorKind::Released, what + " was released");
}

}  // namespace platform
