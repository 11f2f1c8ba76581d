// The receive path under a flood, and the send path's cost per byte.
//
// A peer thread floods a pseudo-terminal with random bytes as fast as the line takes them
// while the real window receives them (offscreen), until the receive log holds the target
// amount of text and the flood has lasted the minimum time. Reported: bytes per second traced
// into the log, bytes lost or changed (the log parsed back against what was sent), the delay
// of a posted event standing for a click, and peak memory per MB of log text. Then the time
// per byte of a 252-byte write-data frame. Figures only; nothing here passes or fails.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_platform.h"
#include "shell/tform1.h"
#include "shell/trace_pane.h"

namespace {

using Clock = std::chrono::steady_clock;

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Stands for a click: posted to the window, its delay is how long the operator would wait.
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
        auto delay = Clock::now() - static_cast<ProbeEvent*>(e)->posted;
        const double ms = std::chrono::duration<double, std::milli>(delay).count();
        delaysMs.push_back(ms);
        if (ms > 30 && qEnvironmentVariableIsSet("KX_BENCH_VERBOSE"))
            std::fprintf(stderr, "slow posted event: %.1f ms at %.1f MB of log\n", ms,
                         static_cast<double>(logChars()) / (1 << 20));
        return true;
    }
    std::vector<double> delaysMs;
    std::function<qsizetype()> logChars;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Parses "58  0  255  " back into bytes.
std::vector<std::uint8_t> parseLog(const QString& log) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(log.size() / 4));
    int value = -1;
    for (QChar c : log) {
        if (c.isDigit()) {
            value = (value < 0 ? 0 : value * 10) + c.digitValue();
        } else if (value >= 0) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = -1;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    double targetMb = 50;
    double minSeconds = 10;
    if (argc > 1) targetMb = std::atof(argv[1]);
    if (argc > 2) minSeconds = std::atof(argv[2]);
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
    const BenchControls ui(*form);
    ui.ComboBox1->setCurrentText(QString::fromLatin1(name));
    ui.btnOpenCom->click();
    if (ui.StatusBar1->currentMessage() != "Receiving Data...") {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(ui.StatusBar1->currentMessage()));
        return 1;
    }

    // The flood.
    std::mutex sentMutex;
    std::vector<std::uint8_t> sent;
    sent.reserve(static_cast<std::size_t>(targetMb * 1024 * 1024 / 3.5));
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        std::mt19937 rng(12345);
        std::uint8_t chunk[4096];
        while (!stop) {
            for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
            std::size_t off = 0;
            while (off < sizeof chunk && !stop) {
                pollfd p{master, POLLOUT, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                ssize_t n = write(master, chunk + off, sizeof chunk - off);
                if (n > 0) {
                    std::lock_guard lock(sentMutex);
                    sent.insert(sent.end(), chunk + off, chunk + off + n);
                    off += static_cast<std::size_t>(n);
                }
            }
        }
    });

    ProbeTarget probe;
    probe.logChars = [&] { return ui.Memo2->document()->characterCount(); };
    const auto start = Clock::now();
    auto nextProbe = start;
    const qsizetype targetChars = static_cast<qsizetype>(targetMb * 1024 * 1024);
    qsizetype checkpoints[] = {1 << 20, 10 << 20, 50 << 20};
    std::size_t nextCheckpoint = 0;
    std::printf("| log size | elapsed s | received bytes/s (so far) |\n|---|---|---|\n");
    for (;;) {
        app.processEvents(QEventLoop::AllEvents, 5);
        auto now = Clock::now();
        if (now >= nextProbe) {
            QCoreApplication::postEvent(&probe, new ProbeEvent);
            nextProbe = now + std::chrono::milliseconds(20);
        }
        const qsizetype chars = ui.Memo2->document()->characterCount();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        while (nextCheckpoint < std::size(checkpoints) && chars >= checkpoints[nextCheckpoint]) {
            std::printf("| %lld MB | %.1f | %.0f |\n",
                        static_cast<long long>(checkpoints[nextCheckpoint] >> 20), elapsed,
                        static_cast<double>(chars) / 4.5 / elapsed);
            ++nextCheckpoint;
        }
        if (chars >= targetChars && elapsed >= minSeconds) break;
        if (elapsed > 600) break;
    }
    stop = true;
    peer.join();
    // Drain what is still in flight.
    const auto drainUntil = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < drainUntil) app.processEvents(QEventLoop::AllEvents, 20);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() - 3.0;
    // Before the check below makes its own copy of the whole text.
    const double peakMb = static_cast<double>(peakRssKb()) / 1024.0;

    const QString log = ui.Memo2->text();
    const auto received = parseLog(log);
    std::size_t sentCount;
    std::size_t mismatches = 0;
    {
        std::lock_guard lock(sentMutex);
        sentCount = sent.size();
        const std::size_t n = std::min(sent.size(), received.size());
        for (std::size_t i = 0; i < n; ++i) mismatches += sent[i] != received[i];
        mismatches += std::max(sent.size(), received.size()) - n;
    }
    const double logMb = static_cast<double>(log.size()) / (1024.0 * 1024.0);

    // The send path: a 252-byte write-data frame (256 bytes on the wire).
    ui.Edit4->setText(QString(252, QChar('A')));
    QElapsedTimer sendTimer;
    sendTimer.start();
    ui.BitBtn6->click();
    const double sendMs = static_cast<double>(sendTimer.nsecsElapsed()) / 1e6;

    std::printf("\n| measure | value |\n|---|---|\n");
    std::printf("| flood duration | %.1f s |\n", seconds);
    std::printf("| bytes sent by the peer | %zu |\n", sentCount);
    std::printf("| bytes traced into the log | %zu |\n", received.size());
    std::printf("| received bytes per second | %.2f MB/s |\n",
                static_cast<double>(received.size()) / seconds / 1e6);
    std::printf("| receive log text | %.1f MB |\n", logMb);
    std::printf("| bytes lost or changed | %zu |\n", mismatches);
    std::printf("| posted-event delay p50 / p95 / worst | %.1f / %.1f / %.1f ms |\n",
                percentile(probe.delaysMs, 0.5), percentile(probe.delaysMs, 0.95),
                percentile(probe.delaysMs, 1.0));
    const double sentMb = static_cast<double>(sentCount) / (1024.0 * 1024.0);
    const auto slow = std::count_if(probe.delaysMs.begin(), probe.delaysMs.end(),
                                    [](double ms) { return ms > 50; });
    std::printf("| posted events over 50 ms | %td of %zu |\n", slow, probe.delaysMs.size());
    std::printf(
        "| peak memory during the flood | %.0f MB, of which %.0f MB the bench's copy of "
        "what was sent: %.2f MB per MB of log text |\n",
        peakMb, sentMb, (peakMb - sentMb) / std::max(logMb, 0.001));
    std::printf("| 252-byte write-data frame (256 bytes) | %.1f ms, %.3f ms per byte |\n", sendMs,
                sendMs / 256.0);

    ui.BitBtn3->click();
    form.reset();
    close(master);
    close(slave);
    return mismatches == 0 ? 0 : 3;
}
