// What the receive log costs the real window, fed through a pseudo-terminal.
//
// A peer thread writes random bytes (a seeded generator, so that the log can be checked
// against the same stream regenerated, with no copy held) into a pseudo-terminal whose other
// side the window has opened, offscreen unless QT_QPA_PLATFORM says otherwise. Phases:
//   1. paced at 10 KB/s, 100 KB/s and 1 MB/s, in small writes every 2 ms as a serial adapter
//      delivers them (after a warm-up of 3 s): CPU of the process (the peer's and the
//      prober's own threads left out) as % of one core, and at 1 MB/s the delay of a posted
//      event (a click);
//   2. flat out until the log holds the target text (200 MB by default): received bytes per
//      second, event delay, memory per MB received; at half the target the flood pauses
//      for select all + copy and for save of the whole log: time to done and longest stall;
//   3. the whole log parsed back and compared with the stream.
// Then the send path's time per byte. Figures only; nothing here passes or fails, except
// that the exit code says whether the log was true.
//
//   receive_flood_bench [target MB of text, default 200] [seconds per paced phase, default 10]
//                       [transcript | capture]
// "transcript" runs the same with the transcript window open (900 × 520), recording every
// hand-off. "capture" runs only a paced phase at 100 KB/s for the given seconds with the
// transcript captured to a file, then checks that the file's received lines are the stream.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_platform.h"
#include "session/session.h"
#include "shell/tform1.h"
#include "shell/transcript_session.h"
#include "trace/trace_pane.h"

namespace {

using Clock = std::chrono::steady_clock;
using trace::TracePane;

// --- what the bench asks of the pane -------------------------------------------------------

qsizetype logChars(TracePane& pane) {
    return pane.characterCount();
}

// Starts a save of the whole log; calls done(ok) when it has ended. False: the pane cannot.
bool startSave(TracePane& pane, const QString& path, const std::function<void(bool)>& done) {
    QObject::connect(
        &pane, &TracePane::saveFinished, &pane, [done](bool ok, const QString&) { done(ok); },
        Qt::SingleShotConnection);
    return pane.saveTo(path);
}

// --- measuring -----------------------------------------------------------------------------

long procStatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Stands for a click: posted to the window's thread from a thread of its own at a steady
// pace, so that a stalled window shows as one long delay.
class ProbeEvent : public QEvent {
  public:
    static Type probeType() {
        static const auto type = static_cast<Type>(registerEventType());
        return type;
    }
    ProbeEvent() : QEvent(probeType()), posted(Clock::now()) {}
    Clock::time_point posted;
};

class ProbeTarget : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() != ProbeEvent::probeType()) return QObject::event(e);
        const auto delay = Clock::now() - static_cast<ProbeEvent*>(e)->posted;
        delaysMs.push_back(std::chrono::duration<double, std::milli>(delay).count());
        return true;
    }
    std::vector<double> delaysMs;
};

class Prober {
  public:
    Prober(ProbeTarget& target, std::chrono::milliseconds every) : target_(target) {
        thread_ = std::thread([this, every] {
            while (!stop_) {
                QCoreApplication::postEvent(&target_, new ProbeEvent);
                std::this_thread::sleep_for(every);
            }
            cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        });
    }
    ~Prober() { finish(); }
    double finish() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return cpu_;
    }

  private:
    ProbeTarget& target_;
    std::atomic<bool> stop_{false};
    double cpu_ = 0;
    std::thread thread_;
};

// Runs the event loop (blocking, as the program does) until done() or the bound.
// Runs the event loop for `span` and nothing else: no timer of the bench's own wakes the
// window's thread meanwhile, so the paced phases count what the window alone costs (a check
// every 20 ms was some 50 wake-ups a second more than the program itself has).
void runFor(std::chrono::seconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void runUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
    QEventLoop loop;
    QTimer check;
    const auto until = Clock::now() + bound;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || Clock::now() >= until) loop.quit();
    });
    check.start(20);
    loop.exec();
}

// --- the peer ------------------------------------------------------------------------------

// The byte stream: regenerated for the check, never kept.
class Stream {
  public:
    std::uint8_t next() {
        if (left_ == 0) {
            word_ = rng_();
            left_ = 4;
        }
        --left_;
        const auto b = static_cast<std::uint8_t>(word_);
        word_ >>= 8;
        return b;
    }

  private:
    std::mt19937 rng_{12345};
    std::uint32_t word_ = 0;
    int left_ = 0;
};

int decimalChars(std::uint8_t b) {
    return b >= 100 ? 5 : b >= 10 ? 4 : 3;
}

class Peer {
  public:
    explicit Peer(int master) : master_(master) {
        thread_ = std::thread([this] { run(); });
    }
    ~Peer() {
        quit_ = true;
        thread_.join();
    }
    // bytesPerTick every 2 ms; 0 pauses; -1 is flat out.
    void setPace(long bytesPerTick) { pace_ = bytesPerTick; }
    std::uint64_t bytesWritten() const { return written_; }
    std::uint64_t charsWritten() const { return chars_; }
    double cpu() const { return cpu_.load(); }

  private:
    void run() {
        std::vector<std::uint8_t> chunk;
        std::size_t off = 0;
        timespec tick{};
        clock_gettime(CLOCK_MONOTONIC, &tick);
        while (!quit_) {
            const long pace = pace_;
            if (pace == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                clock_gettime(CLOCK_MONOTONIC, &tick);
                cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                continue;
            }
            if (off == chunk.size()) {
                chunk.resize(pace < 0 ? 4096 : static_cast<std::size_t>(pace));
                for (auto& b : chunk) b = stream_.next();
                off = 0;
            }
            pollfd p{master_, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = write(master_, chunk.data() + off, chunk.size() - off);
            if (n <= 0) continue;
            for (ssize_t i = 0; i < n; ++i) chars_ += decimalChars(chunk[off + i]);
            off += static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
            if (pace > 0 && off == chunk.size()) {
                tick.tv_nsec += 2'000'000;
                if (tick.tv_nsec >= 1'000'000'000) {
                    tick.tv_nsec -= 1'000'000'000;
                    ++tick.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
            }
            cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        }
    }

    int master_;
    Stream stream_;
    std::atomic<long> pace_{0};
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> chars_{0};
    std::atomic<double> cpu_{0};
    std::thread thread_;
};

// Counts bytes whose decimal text in the log differs from the stream's, parsing in slices.
std::uint64_t mismatches(const QString& log, std::uint64_t sent) {
    Stream stream;
    std::uint64_t bad = 0, parsed = 0;
    int value = -1;
    for (QChar c : log) {
        if (c.isDigit()) {
            value = (value < 0 ? 0 : value * 10) + c.digitValue();
        } else if (value >= 0) {
            bad += parsed < sent && stream.next() != value;
            ++parsed;
            value = -1;
        }
    }
    return bad + (parsed > sent ? parsed - sent : sent - parsed);
}

// Counts bytes whose decimal text in the capture's received lines ("...  ←  100 13   +12 ms")
// differs from the stream's.
std::uint64_t captureMismatches(const QString& path, std::uint64_t sent, std::uint64_t* lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return sent;
    Stream stream;
    std::uint64_t bad = 0, parsed = 0;
    const QString arrow = QStringLiteral("  ←  ");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const auto at = line.indexOf(arrow);
        if (at < 0) continue;
        ++*lines;
        QStringView bytes = QStringView(line).mid(at + arrow.size());
        if (const auto suffix = bytes.indexOf(u"   +"); suffix >= 0) bytes = bytes.left(suffix);
        for (const QStringView word : bytes.split(u' ', Qt::SkipEmptyParts)) {
            bad += parsed < sent && stream.next() != word.toInt();
            ++parsed;
        }
    }
    return bad + (parsed > sent ? parsed - sent : sent - parsed);
}

// The capture mode: a paced phase at 100 KB/s with the transcript captured to a file, then
// the file's received lines checked against the stream. Answers the exit code.
int captureRun(shell::TForm1& form, Peer& peer, const std::function<void()>& drain,
               double pacedSeconds, long baselineKb) {
    const QString path = QStringLiteral("/tmp/kx_bench_capture_%1.log").arg(getpid());
    auto& session = form.session();
    if (!session.startCapture(path, false)) return 1;
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double peerCpu0 = peer.cpu();
    const auto t0 = Clock::now();
    peer.setPace(200);
    runFor(std::chrono::seconds(static_cast<long>(pacedSeconds)));
    peer.setPace(0);
    drain();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (peer.cpu() - peerCpu0);
    const double mb = double(peer.bytesWritten()) / (1 << 20);
    const double rss = double(procStatusKb("VmRSS") - baselineKb) / 1024;
    session.stopCapture();
    runUntil([&] { return session.capture() == nullptr; }, std::chrono::seconds(60));
    std::uint64_t lines = 0;
    const std::uint64_t bad = captureMismatches(path, peer.bytesWritten(), &lines);
    std::printf(
        "| capture at 100 KB/s for %.0f s | %.2f MB received, %llu reply lines, file "
        "%.1f MB |\n",
        wall, mb, static_cast<unsigned long long>(lines), double(QFile(path).size()) / (1 << 20));
    std::printf("| CPU, memory | %.1f %% of a core, %.2f MB held per MB received |\n",
                100.0 * cpu / wall, rss / mb);
    std::printf("| bytes in the file lost or changed | %" PRIu64 " of %" PRIu64 " |\n", bad,
                peer.bytesWritten());
    QFile::remove(path);
    return bad == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    double targetMb = 200;
    double pacedSeconds = 10;
    if (argc > 1) targetMb = std::atof(argv[1]);
    if (argc > 2) pacedSeconds = std::atof(argv[2]);
    const std::string mode = argc > 3 ? argv[3] : "";
    QApplication app(argc, argv);

    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);

    BenchPlatform bench;
    auto form = std::make_unique<shell::TForm1>(bench.window());
    form->show();
    if (mode == "transcript" || mode == "capture") {
        form->transcriptSession().openWindow();
        form->transcriptSession().window()->resize(900, 520);
    }
    const BenchControls ui(*form);
    TracePane& pane = *ui.Memo2;
    ui.ComboBox1->setCurrentText(QString::fromLatin1(name));
    ui.btnOpenCom->click();
    if (ui.StatusBar1->currentMessage() != "Receiving Data...") {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(ui.StatusBar1->currentMessage()));
        return 1;
    }
    runFor(std::chrono::seconds(1));
    const long baselineKb = procStatusKb("VmRSS");

    Peer peer(master);
    ProbeTarget probe;
    // Waits until the log holds everything the peer wrote.
    const auto drain = [&] {
        runUntil([&] { return std::uint64_t(logChars(pane)) >= peer.charsWritten(); },
                 std::chrono::seconds(60));
    };

    std::printf("| measure | value |\n|---|---|\n");

    if (mode == "capture") {
        const int code = captureRun(*form, peer, drain, pacedSeconds, baselineKb);
        ui.BitBtn3->click();
        form.reset();
        close(master);
        close(slave);
        return code;
    }

    // A warm-up, not counted: the first seconds load fonts and fill glyph caches.
    peer.setPace(20);
    runFor(std::chrono::seconds(3));
    peer.setPace(0);
    drain();

    // 1. Paced.
    struct Paced {
        const char* name;
        long bytesPerTick;
        bool probed;
    };
    for (const Paced& phase : {Paced{"10 KB/s", 20, false}, Paced{"100 KB/s", 200, false},
                               Paced{"1 MB/s", 2000, true}}) {
        probe.delaysMs.clear();
        std::unique_ptr<Prober> prober;
        if (phase.probed) prober = std::make_unique<Prober>(probe, std::chrono::milliseconds(10));
        const double peerCpu0 = peer.cpu();
        const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto bytes0 = peer.bytesWritten();
        const auto t0 = Clock::now();
        peer.setPace(phase.bytesPerTick);
        runFor(std::chrono::seconds(static_cast<long>(pacedSeconds)));
        peer.setPace(0);
        const double proberCpu = prober ? prober->finish() : 0;
        drain();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu =
            cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (peer.cpu() - peerCpu0) - proberCpu;
        std::printf("| CPU at %s (%.0f KB/s delivered) | %.1f %% of a core |\n", phase.name,
                    double(peer.bytesWritten() - bytes0) / wall / 1e3, 100.0 * cpu / wall);
        std::printf(
            "| RSS after %s (%.1f MB received in all) | %.1f MB, %+.1f MB over the port's open |\n",
            phase.name, double(peer.bytesWritten()) / 1e6, double(procStatusKb("VmRSS")) / 1024,
            double(procStatusKb("VmRSS") - baselineKb) / 1024);
        if (phase.probed) {
            std::printf("| posted-event delay at %s, p50 / p95 / worst | %.1f / %.1f / %.1f ms |\n",
                        phase.name, percentile(probe.delaysMs, 0.5),
                        percentile(probe.delaysMs, 0.95), percentile(probe.delaysMs, 1.0));
        }
        std::fflush(stdout);
    }

    // 2. Flat out.
    const auto targetChars = static_cast<std::uint64_t>(targetMb * 1024 * 1024);
    double floodSeconds = 0;
    double floodCpu = 0;
    std::uint64_t floodBytes = 0;
    std::vector<double> floodDelays;
    const auto flood = [&](std::uint64_t untilChars) {
        probe.delaysMs.clear();
        Prober prober(probe, std::chrono::milliseconds(10));
        const auto bytes0 = peer.bytesWritten();
        const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double peerCpu0 = peer.cpu();
        const auto t0 = Clock::now();
        peer.setPace(-1);
        runUntil([&] { return std::uint64_t(logChars(pane)) >= untilChars; },
                 std::chrono::seconds(900));
        peer.setPace(0);
        drain();
        floodSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        floodBytes += peer.bytesWritten() - bytes0;
        const double proberCpu = prober.finish();
        floodCpu +=
            cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (peer.cpu() - peerCpu0) - proberCpu;
        floodDelays.insert(floodDelays.end(), probe.delaysMs.begin(), probe.delaysMs.end());
    };
    const auto memoryLine = [&](const char* when) {
        const double mb = double(peer.bytesWritten()) / (1 << 20);
        const double rss = double(procStatusKb("VmRSS") - baselineKb) / 1024;
        const double hwm = double(procStatusKb("VmHWM") - baselineKb) / 1024;
        std::printf(
            "| memory %s: %.0f MB received, %.0f MB of text | held %.0f MB (%.2f MB per MB "
            "received), peak %.0f MB (%.2f) |\n",
            when, mb, double(logChars(pane)) / (1 << 20), rss, rss / mb, hwm, hwm / mb);
    };

    flood(targetChars / 2);
    memoryLine("at half the target");
    std::fflush(stdout);

    // Copy and save of the log as it stands.
    const qsizetype halfChars = logChars(pane);
    {
        probe.delaysMs.clear();
        Prober prober(probe, std::chrono::milliseconds(5));
        QApplication::clipboard()->clear();
        bool copied = false;
        const auto connection = QObject::connect(QApplication::clipboard(),
                                                 &QClipboard::dataChanged, [&] { copied = true; });
        QElapsedTimer timer;
        timer.start();
        pane.selectAll();
        pane.copy();
        runUntil([&] { return copied; }, std::chrono::seconds(120));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        const bool whole = QApplication::clipboard()->text().size() == halfChars;
        prober.finish();
        std::printf(
            "| select all + copy of %.0f MB of text | %s in %.0f ms, longest stall %.0f ms |\n",
            double(halfChars) / (1 << 20), whole ? "done" : "NOT DONE", ms,
            percentile(probe.delaysMs, 1.0));
        QApplication::clipboard()->clear();
        pane.setCursorPosition(pane.cursorPosition());
    }
    {
        const QString path = QStringLiteral("/tmp/kx_bench_save_%1.txt").arg(getpid());
        probe.delaysMs.clear();
        Prober prober(probe, std::chrono::milliseconds(5));
        QElapsedTimer timer;
        timer.start();
        int result = -1;
        if (startSave(pane, path, [&](bool ok) { result = ok ? 1 : 0; })) {
            runUntil([&] { return result >= 0; }, std::chrono::seconds(120));
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            prober.finish();
            QFile saved(path);
            std::printf(
                "| save of %.0f MB of text | %s, %lld bytes in %.0f ms, longest stall %.0f ms |\n",
                double(halfChars) / (1 << 20), result == 1 ? "done" : "FAILED",
                static_cast<long long>(saved.size()), ms, percentile(probe.delaysMs, 1.0));
        } else {
            std::printf("| save of %.0f MB of text | not possible |\n",
                        double(halfChars) / (1 << 20));
        }
        QFile::remove(path);
    }
    std::fflush(stdout);

    // The peak from here on is the flood's, not the copy's.
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    flood(targetChars);
    std::printf(
        "| flat out to %.0f MB of text | %.2f MB/s received (%.1f s), %.0f %% of a core |\n",
        double(logChars(pane)) / (1 << 20), double(floodBytes) / floodSeconds / 1e6, floodSeconds,
        100.0 * floodCpu / floodSeconds);
    std::printf("| posted-event delay flat out, p50 / p95 / worst | %.1f / %.1f / %.1f ms |\n",
                percentile(floodDelays, 0.5), percentile(floodDelays, 0.95),
                percentile(floodDelays, 1.0));
    memoryLine("at the target");
    std::fflush(stdout);

    // 3. The check.
    const std::uint64_t bad = mismatches(pane.text(), peer.bytesWritten());
    std::printf("| bytes lost or changed | %" PRIu64 " of %" PRIu64 " |\n", bad,
                peer.bytesWritten());

    // The send path: a 252-byte write-data frame (256 bytes on the wire).
    ui.Edit4->setText(QString(252, QChar('A')));
    QElapsedTimer sendTimer;
    sendTimer.start();
    ui.BitBtn6->click();
    const double sendMs = static_cast<double>(sendTimer.nsecsElapsed()) / 1e6;
    std::printf("| 252-byte write-data frame (256 bytes) | %.1f ms, %.3f ms per byte |\n", sendMs,
                sendMs / 256.0);

    ui.BitBtn3->click();
    form.reset();
    close(master);
    close(slave);
    return bad == 0 ? 0 : 3;
}
