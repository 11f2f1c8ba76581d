#include "shell/command_line.h"

namespace shell {
namespace {

constexpr const char* kHelp =
    "Usage: kx620m [--help | --version]\n"
    "\n"
    "KX620M 串口工具: opens the window that drives the KX620M, a module on a serial line\n"
    "that reads and writes files on a USB flash disk. The port, the baud rate and every\n"
    "command are chosen in the window. It reads no configuration; it writes only the lock\n"
    "file of the open port (/run/lock), and the saves and captures the operator asks for.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "Qt's own options (-platform, -style, ...) are passed to Qt.\n"
    "\n"
#ifdef _WIN32
    "COMn opens the port \\\\.\\COMn; a port that another program holds does not open.\n"
    "Ctrl+C or closing the console it was started from, and the end of the Windows session,\n"
    "close the window as the operator would; a second Ctrl+C ends the program at once.\n";
#else
    "Without a desktop: xvfb-run -a kx620m; to see it from elsewhere, x11vnc -localhost on\n"
    "that display and a VNC viewer through ssh -L 5900:localhost:5900.\n"
    "A serial device that does not open for lack of permission: join its group (dialout on\n"
    "Debian) with 'sudo adduser $USER dialout', then log in again.\n"
    "SIGTERM, SIGINT or SIGHUP close the window as the operator would; a second one ends\n"
    "the program at once.\n";
#endif

}  // namespace

std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments) {
    // Only whole arguments match, and an option's value is not told apart from an option: "-style
    // fusion --version --help" prints the version, while "-style -h" prints the help.
    for (const auto& argument : arguments) {
        if (argument == "-h" || argument == "--help") return CommandLineAnswer{kHelp, 0};
        if (argument == "--version")
            return CommandLineAnswer{std::string("kx620m ") + KX_VERSION + "\n", 0};
    }
    return std::nullopt;
}

}  // namespace shell
