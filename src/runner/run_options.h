// kx620m-run's command line, and its stations file: what a run is asked to do, or the answer
// (help, version, a usage error) it gives without running. Pure.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

#include "platform/line_settings.h"
#include "runner/script_compiler.h"

namespace runner {

// The exit codes.
enum ExitCode : int {
    kExitPassed = 0,  // every check on every station passed
    kExitFailed = 1,  // a reply was wrong, short, late or extra somewhere: the module's fault
    kExitUsage = 2,   // the command line or the script is wrong; nothing was opened
    kExitBench = 3,   // a station could not run: the bench's fault
    kExitInterrupted = 130,
};

struct StationSpec {
    QString name;
    QString port;
    Variables variables;  // the station's own, over --var's
};

struct RunOptions {
    QString script;
    std::vector<StationSpec> stations;  // from --port or --stations
    QString stationsFile;
    // The window's defaults; texts, converted by the link as the window's boxes are.
    QString baud = QStringLiteral("9600");
    QString dataBits = QStringLiteral("8");
    platform::Parity parity = platform::Parity::None;
    platform::StopBits stopBits = platform::StopBits::One;
    Variables variables;
    QString jsonl;  // a path, "-" for standard output, empty for none
    QString junit;
    QString transcripts;  // a folder
    bool failFast = false;
    bool quiet = false;
    bool check = false;      // parse and build only
    QString fromTranscript;  // write the script of this transcript and end
};

// What the program prints and its exit code when it does not run.
struct Answer {
    QString text;
    int exitCode = kExitPassed;
    bool toStandardError = false;
};

// `arguments` without the program's name. The stations file is not read here.
std::variant<RunOptions, Answer> parseRunArguments(const QStringList& args);

// The help text.
QString runHelp();

// A stations file: one station a line, "NAME PORT [VAR=VALUE]…", `#` comments, values in
// double quotes when they hold blanks or `#`. Errors "FILE:LINE:COLUMN: message".
struct StationsOutcome {
    std::vector<StationSpec> stations;
    QStringList errors;
};
StationsOutcome parseStationsFile(const QString& text, const QString& fileName);

// "01", "02", … for the ports given with --port (as wide as the count needs).
QString stationName(std::size_t index, std::size_t count);

}  // namespace runner
