/*
 * Checks line settings and words them for messages. Validation stops at the first setting that
 * fails and returns its BadArgument error; the rate and size errors are built by separate
 * functions, so callers holding a raw number get the same text. The description does no checking
 * of its own.
 */
#include "platform/line_settings.h"

namespace platform {

namespace {

const char* nameOf(Parity parity) {
    switch (parity) {
        case Parity::None:
            return "no parity";
        case Parity::Odd:
            return "odd parity";
        case Parity::Even:
            return "even parity";
        case Parity::Mark:
            return "mark parity";
        case Parity::Space:
            return "space parity";
    }
    // Reached by a value cast from a number outside the enumeration, which describe() may be given
    // unchecked.
    return "unknown parity";
}

const char* nameOf(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::One:
            return "1 stop bit";
        case StopBits::OnePointFive:
            return "1.5 stop bits";
        case StopBits::Two:
            return "2 stop bits";
    }
    return "unknown stop bits";
}

bool known(Parity parity) {
    // Relies on Space being the last enumerator and on the values running from 0 without gaps; a
    // parity added after it would be rejected here.
    return static_cast<unsigned>(parity) <= static_cast<unsigned>(Parity::Space);
}

bool known(StopBits stopBits) {
    return static_cast<unsigned>(stopBits) <= static_cast<unsigned>(StopBits::Two);
}

}  // namespace

Error badBaudRate(long long rate) {
    return Error::of(ErrorKind::BadArgument,
                     "baud rate " + std::to_string(rate) + ": must be above 0");
}

Error badByteSize(long long bits) {
    return Error::of(ErrorKind::BadArgument,
                     "data bits " + std::to_string(bits) + ": must be 5 to 8");
}

Status validateLineSettings(const LineSettings& settings) {
    if (settings.baudRate == 0) return badBaudRate(0);
    if (settings.byteSize < 5 || settings.byteSize > 8) return badByteSize(settings.byteSize);
    if (!known(settings.parity) || !known(settings.stopBits)) {
        return Error::of(ErrorKind::BadArgument, "unknown parity or stop-bit value");
    }
    // Together with the next check this leaves 5-bit bytes 1 or 1.5 stop bits, and 6 to 8-bit
    // bytes 1 or 2.
    if (settings.stopBits == StopBits::OnePointFive && settings.byteSize != 5) {
        return Error::of(ErrorKind::BadArgument, "1.5 stop bits go with 5-bit bytes only");
    }
    if (settings.stopBits == StopBits::Two && settings.byteSize == 5) {
        return Error::of(ErrorKind::BadArgument, "5-bit bytes cannot have 2 stop bits");
    }
    return Status::success();
}

std::string describe(const LineSettings& settings) {
    return std::to_string(settings.baudRate) + " baud, " + std::to_string(settings.byteSize) +
           " data bits, " + nameOf(settings.parity) + ", " + nameOf(settings.stopBits);
}

}  // namespace platform
