#include "platform/posix/linux_termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace platform::linux_termios2 {

namespace {

Status get(int fd, termios2& t) {
    if (::ioctl(fd, TCGETS2, &t) == 0) return Status::success();
    return Error::fromErrno(errno, "reading the line settings");
}

Status set(int fd, const termios2& t, const char* what) {
    if (::ioctl(fd, TCSETS2, &t) == 0) return Status::success();
    return Error::fromErrno(errno, what);
}

tcflag_t sizeFlag(std::uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t parityFlags(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Even:
            return PARENB;
        case Parity::Mark:
            // With CMSPAR the parity bit is constant, and PARODD picks which: set for mark, clear
            // for space.
            return PARENB | CMSPAR | PARODD;
        case Parity::Space:
            return PARENB | CMSPAR;
        case Parity::None:
            break;
    }
    return 0;
}

std::uint8_t byteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

Parity parityOf(tcflag_t cflag) {
    // PARENB comes first because PARODD and CMSPAR have no effect without it.
    if ((cflag & PARENB) == 0) return Parity::None;
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) return odd ? Parity::Mark : Parity::Space;
    return odd ? Parity::Odd : Parity::Even;
}

}  // namespace

Result<LineSettings> readLineSettings(int fd) {
    termios2 t{};
    if (auto got = get(fd, t); !got) return got.error();
    LineSettings settings;
    // The kernel keeps c_ospeed in step with the B-constant, so it is the rate either way.
    settings.baudRate = t.c_ospeed;
    settings.byteSize = byteSizeOf(t.c_cflag);
    settings.parity = parityOf(t.c_cflag);
    if ((t.c_cflag & CSTOPB) == 0) {
        settings.stopBits = StopBits::One;
    } else {
        settings.stopBits = settings.byteSize == 5 ? StopBits::OnePointFive : StopBits::Two;
    }
    return settings;
}

Status writeLineSettings(int fd, const LineSettings& settings) {
    termios2 t{};
    if (auto got = get(fd, t); !got) return got;
    // The input speed has its own bits, IBSHIFT higher than the output ones. Both sets are
    // cleared, since a leftover B-constant bit would mix with BOTHER into another speed code.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    // BOTHER makes the kernel take the rates from c_ispeed and c_ospeed. Any stop bits but One
    // become CSTOPB; the byte size then decides between 1.5 and 2.
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | sizeFlag(settings.byteSize) |
                 parityFlags(settings.parity) | (settings.stopBits == StopBits::One ? 0 : CSTOPB);
    t.c_ispeed = settings.baudRate;
    t.c_ospeed = settings.baudRate;
    return set(fd, t, "applying the line settings");
}

Status makeRaw(int fd) {
    termios2 t{};
    if (auto got = get(fd, t); !got) return got;
    // Parity errors are neither checked nor marked: the bytes arrive as the line carried them.
    // No XON/XOFF either way, as on Windows: 0x11 and 0x13 are ordinary bytes of a frame or a
    // reply (and the kernel turns IXON on for every new terminal).
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN | XCASE);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return set(fd, t, "making the line raw");
}

// Keeps both copies below inside the buffer: a struct that outgrew it would stop the build.
static_assert(sizeof(termios2) <= sizeof(SavedLine::bytes));

Result<SavedLine> saveLine(int fd) {
    termios2 t{};
    if (auto got = get(fd, t); !got) return got.error();
    SavedLine saved;
    std::memcpy(saved.bytes.data(), &t, sizeof t);
    return saved;
}

Status restoreLine(int fd, const SavedLine& saved) {
    termios2 t{};
    // The bytes must come from saveLine(): a SavedLine never filled holds zeros, and those would
    // be applied as settings.
    std::memcpy(&t, saved.bytes.data(), sizeof t);
    return set(fd, t, "restoring the line settings");
}

}  // namespace platform::linux_termios2
