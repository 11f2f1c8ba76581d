// What one frame of the transcript window costs while it follows a slow line: an event of
// 330 random bytes (what a 10 KB/s line hands over every 33 ms) added, the view's frame run
// and painted, offscreen unless QT_QPA_PLATFORM says otherwise. CPU of the window's thread
// per frame, for the cells copied from tiles and drawn as glyphs, interleaved.
//
//   transcript_frame_bench [frames, default 2000] [bytes per event, default 330]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "transcript/transcript.h"
#include "transcript/transcript_view.h"
#include "transcript/transcript_window.h"

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    const auto bytes = static_cast<std::size_t>(argc > 2 ? std::atoi(argv[2]) : 330);
    QApplication app(argc, argv);
    transcript::Transcript transcript;
    transcript::TranscriptWindow window(transcript);
    window.resize(900, 520);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
        if (waited.elapsed() > 5000) return 1;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(bytes);
    const auto oneFrame = [&] {
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        transcript.addReceived(platform::systemClock().now(), data.data(), data.size());
        window.appended();
        window.view()->updateNow();
        QApplication::processEvents();
    };
    for (int i = 0; i < 200; ++i) oneFrame();  // glyph caches, tiles, a full view
    std::printf("| cells | µs of the window's thread per frame (%zu bytes an event) |\n|---|---|\n",
                bytes);
    for (int round = 0; round < 4; ++round) {
        const bool tiled = round % 2 == 0;
        window.view()->setTiled(tiled);
        QApplication::processEvents();
        const double start = threadSeconds();
        for (int i = 0; i < frames; ++i) oneFrame();
        std::printf("| %s | %.1f |\n", tiled ? "tiles" : "glyphs",
                    (threadSeconds() - start) / frames * 1e6);
    }
    return 0;
}
