/*
 * Translates line settings to and from the Linux termios2 structure, which carries the baud rate
 * as a plain number. Each operation returns 0 or an errno value. Changes are made by reading the
 * current state, altering selected flags and writing it back, so the other flags survive. The
 * kernel's own headers are used because the C library's termios.h defines clashing types.
 */
#include "platform/linux_termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::linux_termios2 {

namespace {

int get(int fd, termios2& t) {
    return ::ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno;
}

int set(int fd, const termios2& t) {
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

// PARODD has two meanings: with CMSPAR set it selects mark rather than space, without it odd
// rather than even. PARENB clear means no parity, whatever the other two say.
Parity parityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) return Parity::None;
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) return odd ? Parity::Mark : Parity::Space;
    return odd ? Parity::Odd : Parity::Even;
}

}  // namespace

int readLineSettings(int fd, LineSettings& settings) {
    termios2 t{};
    if (int error = get(fd, t)) return error;
    // The kernel keeps c_ospeed in step with the B-constant, so it is the rate either way.
    settings.baudRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            settings.byteSize = 5;
            break;
        case CS6:
            settings.byteSize = 6;
            break;
        case CS7:
            settings.byteSize = 7;
            break;
        // CSIZE covers two bits, so the one pattern left here is CS8.
        default:
            settings.byteSize = 8;
            break;
    }
    settings.parity = parityOf(t.c_cflag);
    if ((t.c_cflag & CSTOPB) == 0) {
        settings.stopBits = StopBits::One;
    } else {
        // CSTOPB is a single flag for longer stop bits, so the byte size read above decides its
        // meaning; the size must be decoded first.
        settings.stopBits = settings.byteSize == 5 ? StopBits::OnePointFive : StopBits::Two;
    }
    return 0;
}

// Every setting is turned into flags before the device is touched, so EINVAL from these checks
// leaves the line as it was.
int writeLineSettings(int fd, const LineSettings& settings) {
    tcflag_t size = 0;
    switch (settings.byteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return EINVAL;
    }
    tcflag_t parity = 0;
    switch (settings.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            parity = PARENB | PARODD;
            break;
        case Parity::Even:
            parity = PARENB;
            break;
        case Parity::Mark:
            parity = PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            parity = PARENB | CMSPAR;
            break;
        default:
            return EINVAL;
    }
    tcflag_t stop = 0;
    switch (settings.stopBits) {
        case StopBits::One:
            break;
        case StopBits::OnePointFive:
            if (settings.byteSize != 5) return EINVAL;
            stop = CSTOPB;
            break;
        case StopBits::Two:
            stop = CSTOPB;
            break;
        default:
            return EINVAL;
    }
    if (settings.baudRate == 0) return EINVAL;

    termios2 t{};
    if (int error = get(fd, t)) return error;
    // The old rate, size, parity and stop bits must be cleared first, or they would merge with the
    // new ones: CS6 left under CS7 would read as CS8.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    // BOTHER tells the kernel to take the rate from the numeric speed fields; the shifted copy
    // does so for input.
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | size | parity | stop;
    t.c_ispeed = settings.baudRate;
    t.c_ospeed = settings.baudRate;
    return set(fd, t);
}

int makeRaw(int fd) {
    termios2 t{};
    if (int error = get(fd, t)) return error;
    // Parity errors are neither checked nor marked: the bytes arrive as the line carried them.
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | INPCK);
    t.c_oflag &= ~OPOST;
    // Without ICANON bytes arrive without waiting for a line end, and without ISIG a byte such as
    // 3 is data rather than an interrupt.
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN | XCASE);
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // A blocking read waits for at least one byte, with no time limit.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return set(fd, t);
}

}  // namespace platform::linux_termios2
