/*
 * Runs work on a new thread, first putting a seccomp filter on it that fails openat() with EDOM
 * when the flags ask for write access. A filter cannot be taken off again, so it ends with the
 * thread and the caller stays unrestricted.
 */
#include "open_guard.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <thread>

static_assert(testsupport::kGuardedOpenError == EDOM);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter reads the flags' low word");

namespace testsupport {

namespace {

bool guardThisThread() {
    // The flags are openat's third argument, args[2]; the filter loads 32 bits at a time.
    constexpr unsigned kFlagsLowWord = offsetof(seccomp_data, args) + 2 * sizeof(__u64);
    // Jumps count from the next instruction: another system call skips three, to ALLOW. Write
    // flags set a bit of O_ACCMODE; O_RDONLY sets none.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLowWord),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_ACCMODE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EDOM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Both apply to the calling thread only.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool runWithOpenGuard(const std::function<void()>& work) {
    bool guarded = false;
    std::thread thread([&] {
        guarded = guardThisThread();
        if (guarded) work();
    });
    thread.join();
    return guarded;
}

}  // namespace testsupport
