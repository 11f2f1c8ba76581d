/*
 * Turns away an empty name or one holding a NUL, and spells out the escaped text only for that
 * refusal.
 */
#include "platform/port_name.h"

namespace platform {

Status checkPortName(const std::string& name) {
    if (name.empty()) return Error::of(ErrorKind::BadArgument, "no serial device name given");
    if (name.find('\0') == std::string::npos) return Status::success();
    // "tty", NUL, "0" is shown as "tty\0" followed by "0".
    std::string shown;
    for (const char c : name) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return Error::of(ErrorKind::BadArgument,
                     shown + ": a port name cannot contain a NUL character");
}

}  // namespace platform
