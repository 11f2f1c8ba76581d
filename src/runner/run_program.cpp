#include "runner/run_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/termination_signals.h"
#include "runner/human_report.h"
#include "runner/jsonl_report.h"
#include "runner/junit_report.h"
#include "runner/run_options.h"
#include "runner/script_parser.h"
#include "runner/station_thread.h"
#include "runner/transcript_script.h"

namespace runner {

namespace {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

void say(int fd, const QString& text) {
    FdLineOutput out(fd);
    QString t = text;
    if (t.endsWith(u'\n')) t.chop(1);
    out.writeLine(t);
}

std::optional<QString> readText(const QString& path, QString& failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

int fromTranscript(const QString& path) {
    QString failure;
    const auto text = readText(path, failure);
    if (!text) {
        say(kStderr, QStringLiteral("kx620m-run: ") + failure);
        return kExitUsage;
    }
    const TranscriptReading reading = readTranscript(*text);
    for (const QString& p : reading.problems)
        say(kStderr, QStringLiteral("kx620m-run: %1: %2").arg(path, p));
    FdLineOutput out(kStdout);
    QString script = scriptFromTranscript(reading, QFileInfo(path).fileName());
    script.chop(1);
    out.writeLine(script);
    return kExitPassed;
}

// The line a script error is told in: "check.kxs:12:7: message".
QString located(const QString& script, const ScriptError& e, const QString& station = {}) {
    return QStringLiteral("%1:%2:%3: %4%5")
        .arg(script)
        .arg(e.at.line)
        .arg(e.at.column)
        .arg(e.message,
             station.isEmpty() ? QString() : QStringLiteral(" (station %1)").arg(station));
}

int openReportFd(const QString& path) {
#ifdef _WIN32
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0644);
#endif
}

}  // namespace

namespace {

// The stations file's stations into the options; false when it cannot be read or is wrong
// (said on standard error).
bool loadStations(RunOptions& options) {
    if (options.stationsFile.isEmpty()) return true;
    QString failure;
    const auto stationsText = readText(options.stationsFile, failure);
    if (!stationsText) {
        say(kStderr, QStringLiteral("kx620m-run: ") + failure);
        return false;
    }
    const StationsOutcome stations = parseStationsFile(*stationsText, options.stationsFile);
    for (const QString& e : stations.errors) say(kStderr, e);
    if (!stations.errors.isEmpty()) return false;
    options.stations = stations.stations;
    return true;
}

StationConfig configOf(const RunOptions& options, const StationSpec& s, Plan plan) {
    StationConfig config;
    config.who = {s.name, s.port, options.script};
    config.plan = std::move(plan);
    config.request.portName = s.port;
    config.request.baudRate = options.baud;
    config.request.byteSize = options.dataBits;
    config.request.parity = options.parity;
    config.request.stopBits = options.stopBits;
    config.failFast = options.failFast;
    config.transcripts = options.transcripts;
    return config;
}

// Every station's frames, before any port opens; nullopt when any could not be built (said
// on standard error, by line and column).
std::optional<std::vector<StationConfig>> buildStations(const RunOptions& options,
                                                        const Script& script) {
    // --check alone builds the frames as a first station would.
    std::vector<StationSpec> stations = options.stations;
    if (stations.empty()) stations.push_back({stationName(0, 1), QString(), {}});
    std::vector<StationConfig> configs;
    bool bad = false;
    for (const StationSpec& s : stations) {
        Variables vars = options.variables;
        for (const auto& [k, v] : s.variables) vars[k] = v;
        vars[QStringLiteral("station")] = s.name;
        vars[QStringLiteral("port")] = s.port;
        CompileOutcome compiled = compileScript(script, vars);
        for (const ScriptError& e : compiled.errors)
            say(kStderr, located(options.script, e, stations.size() > 1 ? s.name : QString()));
        bad = bad || !compiled.errors.empty();
        configs.push_back(configOf(options, s, std::move(compiled.plan)));
    }
    if (bad) return std::nullopt;
    return configs;
}

// The run's reports as the options ask; the outputs they write to are kept in `outputs`.
// False when a report's file cannot be written.
bool addReports(const RunOptions& options, Reports& reports,
                std::vector<std::unique_ptr<LineOutput>>& outputs, int& jsonlFd) {
    // With the JSON Lines on standard output the person's lines go to standard error, so that
    // a pipe reads one kind of line.
    const bool jsonlOnStdout = options.jsonl == QStringLiteral("-");
    outputs.push_back(std::make_unique<FdLineOutput>(jsonlOnStdout ? kStderr : kStdout));
    reports.add(std::make_unique<HumanReport>(*outputs.back(), options.quiet));
    if (!options.jsonl.isEmpty()) {
        jsonlFd = jsonlOnStdout ? kStdout : openReportFd(options.jsonl);
        if (jsonlFd < 0) {
            say(kStderr, QStringLiteral("kx620m-run: %1: cannot be written").arg(options.jsonl));
            return false;
        }
        outputs.push_back(std::make_unique<FdLineOutput>(jsonlFd));
        reports.add(std::make_unique<JsonLinesReport>(*outputs.back()));
    }
    if (!options.junit.isEmpty()) reports.add(std::make_unique<JUnitReport>(options.junit));
    return true;
}

void closeReportFd(int fd) {
    if (fd <= kStderr) return;
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// The exit code of the stations' results: the bench's fault over the module's.
int exitCodeOf(const std::vector<StationResult>& results, bool interrupted) {
    if (interrupted) return kExitInterrupted;
    int code = kExitPassed;
    for (StationResult r : results) {
        if (r == StationResult::Errored) code = kExitBench;
        if (r == StationResult::Failed && code == kExitPassed) code = kExitFailed;
    }
    return code;
}

// Runs the stations, each on its own thread, until every one has ended; the exit code.
int runStations(const RunOptions& options, std::vector<StationConfig> configs,
                const PortsFactory& ports, Reports& reports) {
    std::mutex mutex;
    std::vector<StationResult> results;
    std::vector<std::unique_ptr<StationThread>> threads;
    bool stopping = false;
    bool interrupted = false;
    auto stopAll = [&] {
        for (const auto& t : threads) t->interrupt();
    };
    std::size_t left = configs.size();
    auto done = [&](StationResult r) {
        bool last = false;
        bool failFastStop = false;
        {
            const std::lock_guard lock(mutex);
            results.push_back(r);
            last = --left == 0;
            const bool failed = r == StationResult::Failed || r == StationResult::Errored;
            failFastStop = options.failFast && failed && !std::exchange(stopping, true);
        }
        if (failFastStop)
            QMetaObject::invokeMethod(QCoreApplication::instance(), stopAll, Qt::QueuedConnection);
        if (last) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                Qt::QueuedConnection);
        }
    };
    for (StationConfig& config : configs)
        threads.push_back(std::make_unique<StationThread>(std::move(config), ports, reports, done));
    auto termination = platform::TerminationSignals::catchRequests([&] {
        {
            const std::lock_guard lock(mutex);
            interrupted = true;
        }
        stopAll();
    });
    for (const auto& t : threads) t->start();
    QCoreApplication::exec();
    for (const auto& t : threads) t->wait();
    threads.clear();
    const std::lock_guard lock(mutex);
    return exitCodeOf(results, interrupted);
}

}  // namespace

int runProgram(const QStringList& arguments, const PortsFactory& ports) {
    const auto parsed = parseRunArguments(arguments);
    if (const auto* answer = std::get_if<Answer>(&parsed)) {
        say(answer->toStandardError ? kStderr : kStdout, answer->text);
        return answer->exitCode;
    }
    RunOptions options = std::get<RunOptions>(parsed);
    if (!options.fromTranscript.isEmpty()) return fromTranscript(options.fromTranscript);

    QString failure;
    const auto text = readText(options.script, failure);
    if (!text) {
        say(kStderr, QStringLiteral("kx620m-run: ") + failure);
        return kExitUsage;
    }
    const ParseOutcome script = parseScript(*text);
    for (const ScriptError& e : script.errors) say(kStderr, located(options.script, e));
    if (!script.errors.empty() || !loadStations(options)) return kExitUsage;
    auto configs = buildStations(options, script.script);
    if (!configs) return kExitUsage;
    if (options.check) {
        say(kStdout, QStringLiteral("%1: ok, %2 checks, every frame built")
                         .arg(options.script)
                         .arg(expectCount(configs->front().plan.steps)));
        return kExitPassed;
    }
    if (!options.transcripts.isEmpty() && !QDir().mkpath(options.transcripts)) {
        say(kStderr,
            QStringLiteral("kx620m-run: %1: the folder cannot be made").arg(options.transcripts));
        return kExitUsage;
    }
    Reports reports;
    std::vector<std::unique_ptr<LineOutput>> outputs;
    int jsonlFd = -1;
    if (!addReports(options, reports, outputs, jsonlFd)) return kExitUsage;
    const int code = runStations(options, std::move(*configs), ports, reports);
    reports.finish();
    closeReportFd(jsonlFd);
    return code;
}

}  // namespace runner
