// kx620m-run: station scripts on many ports at once, without the window (run_program.h).
#include <QCoreApplication>
#include <csignal>
#include <memory>
#include <vector>

#include "platform/net/net_serial_ports.h"
#include "platform/routing_serial_ports.h"
#include "platform/system_serial_ports.h"
#include "runner/run_program.h"

int main(int argc, char** argv) {
#ifndef _WIN32
    // A report read through a pipe that its reader closed must not end the run: the stations
    // still give their ports back.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kx620m-run"));
    // The backends, as the window's main picks them: a name goes to the first that owns it.
    const auto ports = [] {
        std::vector<std::unique_ptr<platform::SerialPorts>> backends;
        backends.push_back(std::make_unique<platform::NetSerialPorts>());  // rfc2217://, tcp://
        backends.push_back(platform::systemSerialPorts());
        return std::make_unique<platform::RoutingSerialPorts>(std::move(backends));
    };
    return runner::runProgram(QCoreApplication::arguments().mid(1), ports);
}
