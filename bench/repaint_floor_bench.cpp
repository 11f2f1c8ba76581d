// The floor under a trace pane's CPU on a quiet line: an empty Qt window that repaints the
// region the receive log repaints (315 × 177, as in the main window) at the cadence a line
// at 10 KB/s makes it repaint (once a frame, 16 ms), woken each time by a posted event from
// another thread as the link's hand-off wakes the window. What it costs is what any Qt
// widget pays for a frame there (the event loop's wake-up, the widget tree, the background,
// the backing store and its flush to the display), with no text; the difference to the
// receive log at the same cadence is what the pane's own work costs.
//
//   repaint_floor_bench [seconds, default 10] [frames a second, default 62.5] [text]
// "text" draws a pane's worth of digits (13 lines of 45 characters) through QPainter::drawText
// each frame as well, as a plain Qt text view would. Figures only. Offscreen unless
// QT_QPA_PLATFORM says otherwise.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class Floor : public QWidget {
  public:
    explicit Floor(bool text) : text_(text) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
        for (int i = 0; i < 13 * 45; ++i) digits_ += QChar(u'0' + (i * 7 + i / 45) % 10);
    }
    int frames = 0;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            update();
            return true;
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        ++frames;
        if (!text_) return;
        QPainter painter(this);
        const int h = fontMetrics().height();
        for (int line = 0; line < 13; ++line)
            painter.drawText(QPoint(4, 4 + fontMetrics().ascent() + line * h),
                             digits_.mid(qsizetype((line + frames) % 13) * 45, 45));
    }

  private:
    bool text_;
    QString digits_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const double fps = argc > 2 ? std::atof(argv[2]) : 62.5;
    const bool text = argc > 3 && std::strcmp(argv[3], "text") == 0;
    QApplication app(argc, argv);
    Floor floor(text);
    floor.resize(315, 177);
    floor.show();
    // A warm-up: fonts, caches, the first expose.
    QEventLoop warm;
    QTimer::singleShot(1000, &warm, &QEventLoop::quit);
    warm.exec();

    std::atomic<bool> running{true};
    std::atomic<double> pokerCpu{0};
    const int framesBefore = floor.frames;
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread poker([&] {
        const auto every = std::chrono::duration<double>(1.0 / fps);
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(every);
            std::this_thread::sleep_until(next);
            QCoreApplication::postEvent(&floor, new QEvent(QEvent::User));
        }
        pokerCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    running = false;
    poker.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - pokerCpu.load();
    std::printf("| measure | value |\n|---|---|\n");
    std::printf("| repaints of 315 × 177%s | %.1f a second |\n",
                text ? " with 13 lines of digits" : "", (floor.frames - framesBefore) / wall);
    std::printf("| CPU | %.2f %% of a core |\n", 100.0 * cpu / wall);
    return 0;
}
