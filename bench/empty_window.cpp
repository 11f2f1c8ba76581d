// The floor under the window's start-up: an empty Qt window (one label, the main window's
// size) and nothing else, for bench/startup_peers.py beside the program, on Linux and, built
// for Windows, under Wine. What it takes to its first frame is what Qt and the platform take;
// the difference to the program is the program's own.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("An empty window"));
    label.resize(662, 559);
    label.show();
    return app.exec();
}
