// Start-up: from entering main to the main window's first paint, in this process (offscreen
// unless a platform is set). Figures only.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cstdio>

#include "bench_platform.h"
#include "shell/tform1.h"

namespace {

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the form handles the event, so this is the time the paint starts,
        // not ends; the negative check keeps later paints from overwriting it.
        if (event->type() == QEvent::Paint && paintedAtNs < 0) {
            paintedAtNs = clock->nsecsElapsed();
            QCoreApplication::quit();
        }
        return QObject::eventFilter(watched, event);
    }
    // Borrowed, and set before the filter is installed, since the first paint reads through it.
    const QElapsedTimer* clock = nullptr;
    qint64 paintedAtNs = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    // Started ahead of QApplication so that its construction counts; later readings are running
    // totals from here, not the length of one step.
    clock.start();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 appNs = clock.nsecsElapsed();

    BenchPlatform bench;
    shell::TForm1 form(bench.window());
    const qint64 windowNs = clock.nsecsElapsed();

    FirstPaint firstPaint;
    firstPaint.clock = &clock;
    form.installEventFilter(&firstPaint);
    form.show();
    // Returns once the filter calls quit() at the first paint.
    app.exec();

    std::printf("| step | ms since main |\n|---|---|\n");
    std::printf("| application object | %.1f |\n", static_cast<double>(appNs) / 1e6);
    std::printf("| window built (layout, FormCreate) | %.1f |\n",
                static_cast<double>(windowNs) / 1e6);
    std::printf("| first paint | %.1f |\n", static_cast<double>(firstPaint.paintedAtNs) / 1e6);
    return 0;
}
