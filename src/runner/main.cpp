// kx620m-run: station scripts on many ports at once, without the window (run_program.h).
#include <QCoreApplication>
#include <csignal>

#include "runner/run_program.h"

int main(int argc, char** argv) {
#ifndef _WIN32
    // A report read through a pipe that its reader closed must not end the run: the stations
    // still give their ports back.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kx620m-run"));
    return runner::runProgram(QCoreApplication::arguments().mid(1));
}
