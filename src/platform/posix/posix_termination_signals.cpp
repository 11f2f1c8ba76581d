// Termination signals on POSIX: a handler that writes one byte into a pipe (the self-pipe
// trick), whose read end is watched by a QSocketNotifier of the UI thread.
//
// Why not signalfd: it needs the signals blocked in every thread, and a blocked mask is
// inherited across exec, so a browser that the link label starts would ignore SIGTERM; and
// a blocked signal is seen only when the loop reads it, so a second signal could not end a
// program whose loop is stuck.
//
// A signal handler gets no pointer to find its object by: the pipe's write end and the
// count of requests are file-scope atomics, which is why one object at most may live.
//
// The handler also raises the process's termination wake-up (termination_wakeup.h), an eventfd
// that device waits poll: the UI thread may be inside such a wait, where the self-pipe cannot
// reach it until the wait's own bound runs out.
#include "platform/termination_signals.h"

#include "platform/posix/termination_wakeup.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::array<int, 3> kRequestSignals = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler on whatever thread the signal lands: lock-free atomics only.
std::atomic<int> wakeFd{-1};          // the pipe's write end while an object lives
std::atomic<int> requestsSeen{0};     // since the object was made
std::atomic<int> handlersWriting{0};  // handlers between reading wakeFd and their write
std::atomic<bool> objectLives{false};
std::atomic<int> wakeupFd{-1};  // the eventfd of termination_wakeup.h, made once, never closed
static_assert(std::atomic<int>::is_always_lock_free);

void drainWakeup() {
    std::uint64_t count = 0;
    const int fd = wakeupFd.load();
    while (fd >= 0 && ::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

extern "C" void onRequestSignal(int signo) {
    const int savedErrno = errno;
    if (requestsSeen.fetch_add(1) > 0) {
        // The second request: the signal's default action, as soon as this handler returns
        // and the signal is unblocked again.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        errno = savedErrno;
        return;
    }
    // Any device wait under way gives up first: the loop can only run once it has.
    if (const int wakeup = wakeupFd.load(); wakeup >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t raised = ::write(wakeup, &one, sizeof one);
    }
    handlersWriting.fetch_add(1);
    const int fd = wakeFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signo);
        // The pipe is empty at the first request; a failed write leaves nothing to do here.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    handlersWriting.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

int terminationWakeupFd() {
    return wakeupFd.load();
}

struct TerminationSignals::Os {
    int readFd = -1;
    int writeFd = -1;
    std::array<struct sigaction, kRequestSignals.size()> previous{};
    std::array<bool, kRequestSignals.size()> caught{};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onRequest;
    bool delivered = false;

    Os() = default;
    Os(const Os&) = delete;
    Os& operator=(const Os&) = delete;

    ~Os() {
        notifier.reset();
        for (std::size_t i = 0; i < kRequestSignals.size(); ++i) {
            if (caught[i]) ::sigaction(kRequestSignals[i], &previous[i], nullptr);
        }
        // A handler that read the write end before it was cleared finishes its write before
        // the descriptor is closed, so it never writes into a reused descriptor number.
        wakeFd.store(-1);
        while (handlersWriting.load() != 0) sched_yield();
        if (readFd >= 0) ::close(readFd);
        if (writeFd >= 0) ::close(writeFd);
        drainWakeup();
        objectLives.store(false);
    }

    void drainAndDeliver() {
        unsigned char bytes[16];
        while (::read(readFd, bytes, sizeof bytes) > 0) {
        }
        if (delivered) return;
        delivered = true;
        notifier->setEnabled(false);
        onRequest();
    }

    Status catchEach() {
        struct sigaction ours {};
        ours.sa_handler = onRequestSignal;
        // Restarted calls keep the other threads' reads and writes going; a second request
        // arriving while the first is in its handler waits for it.
        ours.sa_flags = SA_RESTART;
        sigemptyset(&ours.sa_mask);
        for (int signo : kRequestSignals) sigaddset(&ours.sa_mask, signo);
        for (std::size_t i = 0; i < kRequestSignals.size(); ++i) {
            if (::sigaction(kRequestSignals[i], nullptr, &previous[i]) != 0)
                return Error::fromErrno(errno, "reading a termination signal's action");
            if (previous[i].sa_handler == SIG_IGN) continue;
            if (::sigaction(kRequestSignals[i], &ours, nullptr) != 0)
                return Error::fromErrno(errno, "catching a termination signal");
            caught[i] = true;
        }
        return Status::success();
    }
};

Result<std::unique_ptr<TerminationSignals>> TerminationSignals::catchRequests(
    std::function<void()> onRequest) {
    if (objectLives.exchange(true))
        return Error::of(ErrorKind::BadArgument, "termination signals are caught already");
    auto os = std::make_unique<Os>();  // from here on, its destructor undoes what was done
    os->onRequest = std::move(onRequest);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return Error::fromErrno(errno, "making the termination signals' pipe");
    os->readFd = fds[0];
    os->writeFd = fds[1];
    if (wakeupFd.load() < 0) {
        const int wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeup < 0) return Error::fromErrno(errno, "making the termination wake-up");
        wakeupFd.store(wakeup);
    }
    drainWakeup();
    requestsSeen.store(0);
    wakeFd.store(os->writeFd);
    os->notifier = std::make_unique<QSocketNotifier>(os->readFd, QSocketNotifier::Read);
    QObject::connect(os->notifier.get(), &QSocketNotifier::activated, os->notifier.get(),
                     [raw = os.get()] { raw->drainAndDeliver(); });
    if (auto status = os->catchEach(); !status) return status.error();
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(std::move(os)));
}

TerminationSignals::TerminationSignals(std::unique_ptr<Os> os) : os_(std::move(os)) {}

TerminationSignals::~TerminationSignals() = default;

}  // namespace platform
