/*
 * Translates between the program's line settings and the fields of a Win32 DCB, and switches off
 * the driver's own handling of the byte stream. The functions only read or edit the struct they
 * are given and make no device call. The two directions differ in strictness: writing falls back
 * to no parity and one stop bit, while reading refuses a code it does not know.
 */
#include "platform/win32/dcb_settings.h"

namespace platform {

namespace {

BYTE parityCode(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return ODDPARITY;
        case Parity::Even:
            return EVENPARITY;
        case Parity::Mark:
            return MARKPARITY;
        case Parity::Space:
            return SPACEPARITY;
        case Parity::None:
            break;
    }
    return NOPARITY;
}

// The codes are not counts: ONESTOPBIT is 0, ONE5STOPBITS 1 and TWOSTOPBITS 2, so a number of stop
// bits cannot be stored directly.
BYTE stopBitsCode(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OnePointFive:
            return ONE5STOPBITS;
        case StopBits::Two:
            return TWOSTOPBITS;
        case StopBits::One:
            break;
    }
    return ONESTOPBIT;
}

}  // namespace

void applyLineSettings(DCB& dcb, const LineSettings& settings) {
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = parityCode(settings.parity);
    dcb.StopBits = stopBitsCode(settings.stopBits);
}

std::optional<LineSettings> lineSettingsOf(const DCB& dcb) {
    LineSettings settings;
    settings.baudRate = dcb.BaudRate;
    settings.byteSize = dcb.ByteSize;
    switch (dcb.Parity) {
        case NOPARITY:
            settings.parity = Parity::None;
            break;
        case ODDPARITY:
            settings.parity = Parity::Odd;
            break;
        case EVENPARITY:
            settings.parity = Parity::Even;
            break;
        case MARKPARITY:
            settings.parity = Parity::Mark;
            break;
        case SPACEPARITY:
            settings.parity = Parity::Space;
            break;
        default:
            // No Parity value matches, so the whole result is refused rather than returned with a
            // default that the port does not have.
            return std::nullopt;
    }
    switch (dcb.StopBits) {
        case ONESTOPBIT:
            settings.stopBits = StopBits::One;
            break;
        case ONE5STOPBITS:
            settings.stopBits = StopBits::OnePointFive;
            break;
        case TWOSTOPBITS:
            settings.stopBits = StopBits::Two;
            break;
        default:
            return std::nullopt;
    }
    return settings;
}

void makeRaw(DCB& dcb) {
    // Win32 has no other mode than binary, so this must be TRUE for the DCB to be valid.
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
}

}  // namespace platform
