// kx620m-run from its arguments to its exit code: reads the script and the stations, builds
// every station's frames, and only then opens the ports, one thread per station; reports as
// the options say; SIGINT and SIGTERM (on Windows the console's Ctrl+C and close) stop every
// station, whose ports are given back, and the reports are written for what ran.
#pragma once

#include <QStringList>

#include "runner/station_thread.h"

namespace runner {

// Needs a QCoreApplication; runs its event loop while the stations run. `ports` makes each
// station's serial ports.
int runProgram(const QStringList& arguments, const PortsFactory& ports);

}  // namespace runner
