// Feeds a shown trace pane, sized as in the main window, the way the two logs are fed:
// 4 KB batches of decimal tokens until it holds 1, 10 and 50 MB (receive log), then 5-char
// byte traces (send log). Prints what an append costs and the peak memory per MB of text.
// Sizes are in MiB of characters; Qt keeps text as UTF-16, 2 bytes a character.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "shell/trace_pane.h"

namespace {

constexpr qsizetype kMiB = 1 << 20;
constexpr qsizetype kChunkChars = 4096;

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

void showPane(shell::TracePane& pane) {
    pane.resize(315, 177);
    pane.show();
    QApplication::processEvents();
}

// Each append is followed by a pass of the event loop, which paints as the window would.
bool receiveLog() {
    shell::TracePane pane;
    showPane(pane);
    const long baselineKb = peakRssKb();
    QRandomGenerator random(7);
    std::vector<QString> chunks;
    for (int i = 0; i < 64; ++i) chunks.push_back(decimalChunk(random));

    std::printf("receive log: 4 KB appends to a %dx%d pane (%s); ms over the last MB\n",
                pane.width(), pane.height(), qPrintable(QApplication::platformName()));
    std::printf("%6s %7s | %-24s | %-24s | %8s %11s\n", "text", "blocks", "append mean/p95/max",
                "+paint mean/p95/max", "peak RSS", "(-base)/MB");
    std::vector<double> append, painted;
    const qsizetype window = kMiB / kChunkChars;
    qsizetype held = 0;
    for (qsizetype sizeMb : {1, 10, 50}) {
        while (held < sizeMb * kMiB) {
            QElapsedTimer timer;
            timer.start();
            pane.appendAtEnd(chunks[append.size() % chunks.size()]);
            append.push_back(timer.nsecsElapsed() / 1e6);
            QApplication::processEvents();
            painted.push_back(timer.nsecsElapsed() / 1e6);
            held += kChunkChars;
        }
        const Stats a = stats({append.end() - window, append.end()});
        const Stats p = stats({painted.end() - window, painted.end()});
        const long peakKb = peakRssKb();
        std::printf("%3lld MB %7d | %6.3f %6.3f %8.3f | %6.3f %6.3f %8.3f | %5ld MB %8.2f MB\n",
                    static_cast<long long>(sizeMb), pane.document()->blockCount(), a.mean, a.p95,
                    a.max, p.mean, p.p95, p.max, peakKb / 1024,
                    double(peakKb - baselineKb) / 1024 / sizeMb);
        std::fflush(stdout);
    }
    std::printf("baseline peak RSS with an empty pane: %ld MB\n", baselineKb / 1024);
    return pane.text().size() == held;
}

// A byte at a time, painting every 20 appends.
bool sendLog() {
    shell::TracePane pane;
    showPane(pane);
    const QString trace = QStringLiteral(" 0x3A");
    std::vector<double> append;
    qsizetype held = 0;
    while (held < kMiB) {
        QElapsedTimer timer;
        timer.start();
        pane.appendAtEnd(trace);
        append.push_back(timer.nsecsElapsed() / 1e3);
        if (append.size() % 20 == 0) QApplication::processEvents();
        held += trace.size();
    }
    const Stats a = stats({append.end() - 20000, append.end()});
    std::printf(
        "send log: %zu appends of 5 chars, to 1 MB; us over the last 20000: "
        "mean %.1f, p95 %.1f, max %.1f\n",
        append.size(), a.mean, a.p95, a.max);
    return pane.text().size() == held;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool received = receiveLog();
    const bool sent = sendLog();
    return received && sent ? 0 : 1;
}
