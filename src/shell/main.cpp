// Entry: the application object, its title, the main window, the loop.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/manual_reset_event.h"
#include "platform/net/net_serial_ports.h"
#include "platform/port_enumerator.h"
#include "platform/qt/qt_boxes.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/routing_serial_ports.h"
#include "platform/sleep_pauser.h"
#include "platform/std_threads.h"
#include "platform/system_serial_ports.h"
#include "platform/termination_signals.h"
#include "shell/app_title.h"
#include "shell/command_line.h"
#include "shell/deferred_port_enumerator.h"
#include "shell/guarded_application.h"
#include "shell/tform1.h"
#include "shell/window_font.h"
#include "shell/window_placement.h"
#ifdef Q_OS_WIN
#include "platform/win32/parent_console.h"
#endif

namespace {

// Without a display Qt would abort with a long message; say what to do instead. Windows always
// has its desktop.
bool displayAvailable() {
#ifdef Q_OS_WIN
    return true;
#else
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    if (!platformName.isEmpty()) return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    const bool joinedConsole = platform::useParentConsole();
#endif
    if (const auto answer =
            shell::answerCommandLine(std::vector<std::string>(argv + 1, argv + argc))) {
#ifdef Q_OS_WIN
        platform::writeText(stdout, answer->text, joinedConsole);
#else
        std::fputs(answer->text.c_str(), stdout);
#endif
        return answer->exitCode;
    }
    if (!displayAvailable()) {
        // Installed or built from a clone, the same line serves both: the package user has no
        // scripts/run, the developer wants the build started by it.
        std::fprintf(stderr,
                     "kx620m: no display found. Run it on a desktop, or without one as "
                     "'xvfb-run -a kx620m' (from a clone: 'xvfb-run -a scripts/run', or "
                     "'scripts/run --vnc' to watch it in a VNC viewer on this machine's "
                     "loopback).\n");
        return 2;
    }
    shell::GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(shell::applicationTitle());
    // Ties the window to the installed menu entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("kx620m"));

    platform::QtBoxes boxes(shell::applicationTitle());
    app.setBoxes(&boxes);
    // Each port name goes to the backend that owns it; the system's takes every other name.
    std::vector<std::unique_ptr<platform::SerialPorts>> backends;
    backends.push_back(std::make_unique<platform::NetSerialPorts>());  // rfc2217://, tcp://
    backends.push_back(platform::systemSerialPorts());
    const auto ports = std::make_unique<platform::RoutingSerialPorts>(std::move(backends));
    platform::RealEventFactory events;
    platform::StdThreadStarter threads;
    platform::SleepPauser pauser;
    platform::QtDesktopServices desktop;
    // The ports are looked for once the window is up, not on the way to it.
    shell::DeferredPortEnumerator detectedPorts([] { return platform::systemPortEnumerator(); });

    int code = 0;
    {
        shell::TForm1 Form1({*ports, events, threads, boxes, pauser, desktop, detectedPorts});
        boxes.setOwner(&Form1);
#ifdef Q_OS_WIN
        shell::useDrawableFont(Form1);
#endif
        // SIGTERM, SIGINT and SIGHUP end every loop that runs, those of boxes that are up
        // included, so that the handlers under way return; then the window closes the normal
        // way below, and its close steps release the port.
        const auto termination = platform::TerminationSignals::catchRequests([&boxes] {
            boxes.shutDown();
            QCoreApplication::exit(0);
        });
        if (!termination) std::fprintf(stderr, "kx620m: %s\n", termination.error().message.c_str());
        Form1.show();
        // Its place and size are the layout's: wholly on the screen, whatever its scaling.
        shell::fitWithinScreen(Form1);
        detectedPorts.startAfterFirstPaint(Form1);
        code = app.exec();
        if (Form1.isVisible()) Form1.close();  // the loop was ended by a signal
        // Notices still queued by a watcher are not shown any more; it must be able to end.
        boxes.shutDown();
    }
    threads.joinAll();
    app.setBoxes(nullptr);
    return code;
}
