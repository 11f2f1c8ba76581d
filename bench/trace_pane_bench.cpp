// Feeds a shown trace pane, sized as in the main window, with 4 KB batches of decimal trace
// tokens until it holds 1, 10 and 50 MB, and prints what an append costs at each size and the
// peak memory per MB of text.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "shell/trace_pane.h"

namespace {

constexpr qsizetype kChunkChars = 4096;
constexpr qsizetype kMiB = 1 << 20;
// Statistics over the appends of the last MB before each size.
constexpr qsizetype kWindow = kMiB / kChunkChars;

// Peak resident set in kB, as the kernel keeps it.
long peakRssKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

QString decimalChunk(QRandomGenerator& random) {
    QString chunk;
    while (chunk.size() < kChunkChars) chunk += QString::number(random.bounded(256)) + "  ";
    chunk.truncate(kChunkChars);
    return chunk;
}

struct Stats {
    double mean, p95, max;
};

Stats stats(std::vector<double> ms) {
    double sum = 0;
    for (double v : ms) sum += v;
    const auto p95 = ms.begin() + qsizetype(ms.size() * 95 / 100);
    std::nth_element(ms.begin(), p95, ms.end());
    return {sum / ms.size(), *p95, *std::max_element(ms.begin(), ms.end())};
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shell::TracePane pane;
    pane.resize(315, 177);
    pane.show();
    QApplication::processEvents();
    const long baselineKb = peakRssKb();

    QRandomGenerator random(7);
    std::vector<QString> chunks;
    for (int i = 0; i < 64; ++i) chunks.push_back(decimalChunk(random));

    std::printf("4 KB appends to a shown %dx%d pane (%s); times in ms over the last MB\n",
                pane.width(), pane.height(), qPrintable(QApplication::platformName()));
    std::printf("%7s %8s | %-24s | %-24s | %9s %12s\n", "text", "blocks", "append mean/p95/max",
                "append+paint mean/p95/max", "peak RSS", "(-base)/MB");
    std::vector<double> append, painted;
    qsizetype held = 0;
    for (qsizetype sizeMb : {1, 10, 50}) {
        while (held < sizeMb * kMiB) {
            QElapsedTimer timer;
            timer.start();
            pane.appendAtEnd(chunks[append.size() % chunks.size()]);
            const qint64 appended = timer.nsecsElapsed();
            QApplication::processEvents();
            append.push_back(appended / 1e6);
            painted.push_back(timer.nsecsElapsed() / 1e6);
            held += kChunkChars;
        }
        const Stats a = stats({append.end() - kWindow, append.end()});
        const Stats p = stats({painted.end() - kWindow, painted.end()});
        const long peakKb = peakRssKb();
        std::printf("%4lld MB %8d | %6.3f %6.3f %8.3f | %6.3f %6.3f %8.3f | %6ld MB %9.2f MB\n",
                    static_cast<long long>(sizeMb), pane.document()->blockCount(), a.mean, a.p95,
                    a.max, p.mean, p.p95, p.max, peakKb / 1024,
                    double(peakKb - baselineKb) / 1024 / sizeMb);
        std::fflush(stdout);
    }
    std::printf("baseline peak RSS with an empty pane: %ld MB\n", baselineKb / 1024);
    return pane.text().size() == held ? 0 : 1;
}
