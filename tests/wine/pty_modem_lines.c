/* Modem lines for pseudo-terminals, preloaded into Wine (LD_PRELOAD) by the Windows tests.
 *
 * Wine asks the line's modem status (TIOCMGET) at every WaitCommEvent and sets DTR with
 * TIOCMBIS; a pseudo-terminal has no modem lines and answers ENOTTY, and Wine then ends the
 * wait with ERROR_OPERATION_ABORTED, which no real port does. Here a pty slave that refuses
 * those calls answers as a port with its lines raised (DSR, CTS, CD always; DTR and RTS as
 * last set), so that Wine behaves with a pty as Windows does with a port. Every other call, and
 * every device that has modem lines, goes to the real ioctl untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* DTR and RTS as set, shared by every pty: the tests open one port at a time, and a port just
 * opened has both raised, as Linux raises them at open. */
static atomic_int settable_lines = TIOCM_DTR | TIOCM_RTS;

static int real_ioctl(int fd, unsigned long request, void* argument) {
    static ioctl_fn next;
    if (!next) next = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return next(fd, request, argument);
}

/* Unix98 pty slaves: majors 136 to 143. */
static int is_pty_slave(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

static int emulate(unsigned long request, int* bits) {
    const int settable = TIOCM_DTR | TIOCM_RTS;
    switch (request) {
        case TIOCMGET:
            *bits = atomic_load(&settable_lines) | TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
            return 0;
        case TIOCMSET:
            atomic_store(&settable_lines, *bits & settable);
            return 0;
        case TIOCMBIS:
            atomic_fetch_or(&settable_lines, *bits & settable);
            return 0;
        case TIOCMBIC:
            atomic_fetch_and(&settable_lines, ~(*bits & settable));
            return 0;
        default:
            return -1;
    }
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);

    const int result = real_ioctl(fd, request, argument);
    if (result == 0 || (errno != ENOTTY && errno != EINVAL)) return result;
    if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC)
        return result;
    const int saved = errno;
    if (argument == NULL || !is_pty_slave(fd) || emulate(request, (int*)argument) != 0) {
        errno = saved;
        return result;
    }
    return 0;
}
