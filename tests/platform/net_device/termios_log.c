/* What ser2net asks of the kernel for its line, preloaded into it (LD_PRELOAD) by the network
 * port's tests: a pseudo-terminal keeps 8 data bits and no parity whatever it is asked, and has
 * no modem lines, so the test reads here what ser2net asked instead.
 *
 * Each termios change (tcsetattr, TCSETS*, TCSETS2*) is logged to the file named by
 * KX_TERMIOS_LOG as "cs<bits> parenb<0|1> parodd<0|1> cmspar<0|1> cstopb<0|1>", each DTR change
 * as "dtr <0|1>". A pty that refuses the modem-line calls answers as a port would (lines as last
 * set), so that ser2net confirms DTR as it does on a real port. Every other call goes through. */
#define _GNU_SOURCE
#include <asm/termbits.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef CMSPAR
#define CMSPAR 010000000000
#endif

/* Not <termios.h>: it clashes with <asm/termbits.h>; the one libc call needed. */
struct libc_termios;
typedef int (*tcsetattr_fn)(int, int, const struct libc_termios*);
typedef int (*ioctl_fn)(int, unsigned long, ...);

static atomic_int lines = TIOCM_DTR | TIOCM_RTS;

static void log_line(const char* text) {
    const char* path = getenv("KX_TERMIOS_LOG");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!write(fd, text, strlen(text));
    close(fd);
}

static void log_cflag(unsigned cflag) {
    char text[96];
    const unsigned size = cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    snprintf(text, sizeof text, "cs%d parenb%d parodd%d cmspar%d cstopb%d\n", bits,
             (cflag & PARENB) != 0, (cflag & PARODD) != 0, (cflag & CMSPAR) != 0,
             (cflag & CSTOPB) != 0);
    log_line(text);
}

static int real_ioctl(int fd, unsigned long request, void* argument) {
    static ioctl_fn next;
    if (!next) next = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return next(fd, request, argument);
}

int tcsetattr(int fd, int action, const struct libc_termios* t) {
    static tcsetattr_fn next;
    if (!next) next = (tcsetattr_fn)dlsym(RTLD_NEXT, "tcsetattr");
    /* glibc's struct termios starts with c_iflag, c_oflag, c_cflag as the kernel's does. */
    log_cflag(((const unsigned*)t)[2]);
    return next(fd, action, t);
}

static void log_dtr(void) {
    char text[16];
    snprintf(text, sizeof text, "dtr %d\n", (atomic_load(&lines) & TIOCM_DTR) != 0);
    log_line(text);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    switch (request) {
        case TCSETS:
        case TCSETSW:
        case TCSETSF:
            log_cflag(((const struct termios*)argument)->c_cflag);
            break;
        case TCSETS2:
        case TCSETSW2:
        case TCSETSF2:
            log_cflag(((const struct termios2*)argument)->c_cflag);
            break;
        default:
            break;
    }
    const int rc = real_ioctl(fd, request, argument);
    if (rc == 0 || (errno != ENOTTY && errno != EINVAL)) return rc;
    switch (request) {
        case TIOCMGET:
            *(int*)argument = atomic_load(&lines) | TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
            return 0;
        case TIOCMSET:
            atomic_store(&lines, *(const int*)argument & (TIOCM_DTR | TIOCM_RTS));
            log_dtr();
            return 0;
        case TIOCMBIS:
            atomic_fetch_or(&lines, *(const int*)argument & (TIOCM_DTR | TIOCM_RTS));
            log_dtr();
            return 0;
        case TIOCMBIC:
            atomic_fetch_and(&lines, ~(*(const int*)argument & (TIOCM_DTR | TIOCM_RTS)));
            log_dtr();
            return 0;
        default:
            return rc;
    }
}
