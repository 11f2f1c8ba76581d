// Feeds a shown trace pane, sized as in the main window, the way the two logs are fed: at a
// paced rate with a real event loop (CPU); one sent byte at a time with a command label every
// few bytes (send log); received bytes in batches of about 4 KB of text until the log holds
// 1, 10, 50 and 200 MB of text (receive log). Prints the CPU at each rate, what an append
// and a frame (wrap, scroll range, paint) cost, the memory per MB of text and per byte kept,
// and what re-wrapping the whole log at another width costs. Sizes are in MiB of characters.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "trace/trace_pane.h"

namespace {

constexpr qint64 kMiB = 1 << 20;
// Bytes whose decimal traces make about 4 KB of text.
constexpr std::size_t kBatchBytes = 900;

long procStatusKb(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(key)) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Stats {
    double mean, p95, max;
};

Stats stats(std::vector<double> ms) {
    double sum = 0;
    for (double v : ms) sum += v;
    const auto p95 = ms.begin() + qsizetype(ms.size() * 95 / 100);
    std::nth_element(ms.begin(), p95, ms.end());
    return {sum / static_cast<double>(ms.size()), *p95, *std::max_element(ms.begin(), ms.end())};
}

void showPane(trace::TracePane& pane) {
    pane.resize(315, 177);
    pane.show();
    QApplication::processEvents();
}

// Each batch is followed by a frame and a pass of the event loop, which paints.
bool receiveLog() {
    trace::TracePane pane;
    showPane(pane);
    // The peak from here on is this log's, not the send log's before it.
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    const long baselineKb = procStatusKb("VmRSS:");
    QRandomGenerator random(7);
    std::vector<std::vector<std::uint8_t>> batches(64, std::vector<std::uint8_t>(kBatchBytes));
    for (auto& batch : batches)
        for (auto& b : batch) b = static_cast<std::uint8_t>(random.bounded(256));

    std::printf("receive log: batches of %zu bytes (~4 KB of text) into a %dx%d pane (%s)\n",
                kBatchBytes, pane.width(), pane.height(), qPrintable(QApplication::platformName()));
    std::printf(
        "| log text | lines | append mean / p95 / max (ms) | frame + paint mean / p95 / "
        "max (ms) | peak RSS | per MB of text | per MB of bytes |\n|---|---|---|---|---|"
        "---|---|\n");
    std::vector<double> append, painted;
    std::size_t fed = 0, bytes = 0;
    for (qint64 sizeMb : {1, 10, 50, 200}) {
        const std::size_t from = append.size();
        while (pane.characterCount() < sizeMb * kMiB) {
            const auto& batch = batches[fed++ % batches.size()];
            QElapsedTimer timer;
            timer.start();
            pane.appendDecimal(batch.data(), batch.size());
            append.push_back(elapsedMs(timer));
            timer.restart();
            pane.updateNow();
            QApplication::processEvents();
            painted.push_back(elapsedMs(timer));
            bytes += batch.size();
        }
        const Stats a = stats({append.begin() + qsizetype(from), append.end()});
        const Stats p = stats({painted.begin() + qsizetype(from), painted.end()});
        const long peakKb = procStatusKb("VmHWM:");
        const double aboveMb = double(peakKb - baselineKb) / 1024;
        std::printf(
            "| %lld MB | %lld | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | %ld MB | %.3f MB | "
            "%.3f MB |\n",
            static_cast<long long>(sizeMb), static_cast<long long>(pane.lineCount()), a.mean, a.p95,
            a.max, p.mean, p.p95, p.max, peakKb / 1024,
            aboveMb * kMiB / double(pane.characterCount()), aboveMb * kMiB / double(bytes));
        std::fflush(stdout);
    }
    std::printf("baseline RSS with an empty pane: %ld MB\n", baselineKb / 1024);

    QElapsedTimer timer;
    timer.start();
    pane.resize(250, 177);
    QApplication::processEvents();
    const qint64 lines = pane.lineCount();
    std::printf("re-wrap of %lld MB of text at another width: %.0f ms (%lld lines)\n",
                static_cast<long long>(pane.characterCount() / kMiB), elapsedMs(timer),
                static_cast<long long>(lines));
    return pane.characterCount() > 0;
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The pane alone at a paced rate, with a real event loop: bytes every 2 ms, as a serial
// adapter delivers them, for `seconds`. What the window adds on top (the link's threads and
// their wake-ups) is in receive_flood_bench.
void pacedReceiveLog(double seconds) {
    std::printf("| pane alone, paced | CPU |\n|---|---|\n");
    for (int bytesPer2Ms : {0, 20, 200, 2000}) {
        trace::TracePane pane;
        showPane(pane);
        std::vector<std::uint8_t> batch(static_cast<std::size_t>(bytesPer2Ms));
        QRandomGenerator random(3);
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            for (auto& b : batch) b = static_cast<std::uint8_t>(random.bounded(256));
            if (!batch.empty()) pane.appendDecimal(batch.data(), batch.size());
        });
        feed.start(2);
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        loop.exec();
        const double cpu = cpuSeconds() - cpu0;
        const double percent = 100.0 * cpu / (double(wall.nsecsElapsed()) / 1e9);
        if (bytesPer2Ms == 0) {
            // What waking up every 2 ms costs by itself on this machine: the floor.
            std::printf("| nothing (the 2 ms timer alone) | %.1f %% of a core |\n", percent);
        } else {
            std::printf("| %d KB/s | %.1f %% of a core |\n", bytesPer2Ms / 2, percent);
        }
        std::fflush(stdout);
    }
}

// A byte at a time with a label every 8 bytes, as command frames go out; painting every 20.
// Memory is taken between 1 and 8 MB of text, past what the first labels cost once (the
// Chinese font and its glyphs).
bool sendLog() {
    trace::TracePane pane;
    showPane(pane);
    std::vector<double> append;
    const QString label = QStringLiteral("打开文件");
    long oneMbKb = 0;
    std::size_t oneMbBytes = 0;
    qint64 oneMbChars = 0;
    while (pane.characterCount() < 8 * kMiB) {
        QElapsedTimer timer;
        timer.start();
        if (append.size() % 8 == 0) pane.appendLine(label);
        pane.appendHex(static_cast<std::uint8_t>(append.size()));
        append.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
        if (append.size() % 20 == 0) {
            pane.updateNow();
            QApplication::processEvents();
        }
        if (oneMbKb == 0 && pane.characterCount() >= kMiB) {
            oneMbKb = procStatusKb("VmRSS:");
            oneMbBytes = append.size();
            oneMbChars = pane.characterCount();
        }
    }
    const Stats a = stats({append.end() - 20000, append.end()});
    const double heldKb = double(procStatusKb("VmRSS:") - oneMbKb);
    std::printf(
        "send log: %zu bytes of 5 characters and a label every 8, to 8 MB of text; us per byte "
        "over the last 20000: mean %.1f, p95 %.1f, max %.1f; memory %.1f bytes per byte sent "
        "(%.2f MB per MB of text)\n",
        append.size(), a.mean, a.p95, a.max, heldKb * 1024 / double(append.size() - oneMbBytes),
        heldKb / 1024 / (double(pane.characterCount() - oneMbChars) / kMiB));
    return pane.characterCount() > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pacedReceiveLog(argc > 1 ? std::atof(argv[1]) : 10);
    // The send log first: the receive log's memory, once freed, would hide what it takes.
    const bool sent = sendLog();
    const bool received = receiveLog();
    return received && sent ? 0 : 1;
}
