#include "runner/run_options.h"

#include <algorithm>
#include <functional>
#include <set>

#include "runner/script_parser.h"

namespace runner {

namespace {

Answer usage(const QString& message) {
    return {QStringLiteral("kx620m-run: ") + message + QStringLiteral(" (try --help)\n"),
            kExitUsage, true};
}

std::optional<std::pair<QString, QString>> assignment(const QString& text) {
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0) return std::nullopt;
    const QString name = text.left(eq);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return std::nullopt;
    }
    return std::pair{name, text.mid(eq + 1)};
}

}  // namespace

QString stationName(std::size_t index, std::size_t count) {
    const int width = std::max(2, static_cast<int>(QString::number(count).size()));
    return QStringLiteral("%1").arg(index + 1, width, 10, QLatin1Char('0'));
}

QString runHelp() {
    return QStringLiteral(
        "Usage: kx620m-run SCRIPT --port PORT [--port PORT]... [options]\n"
        "       kx620m-run SCRIPT --stations FILE [options]\n"
        "       kx620m-run --check SCRIPT [--var NAME=VALUE]...\n"
        "       kx620m-run --from-transcript SAVED.log\n"
        "\n"
        "Runs a station script (.kxs) against the KX620M module on each port, every station on\n"
        "its own thread, and tells whether each reply was the one expected. The commands go out\n"
        "as the tool's buttons send them. The script is read and every frame built before any\n"
        "port is opened.\n"
        "\n"
        "Stations:\n"
        "  --port PORT          a port as the tool's port box takes it (ttyUSB0, COM3, a path);\n"
        "                       again for more stations, named 01, 02, ...\n"
        "  --stations FILE      one station a line: NAME PORT [VAR=VALUE]...\n"
        "Line settings (the window's defaults):\n"
        "  --baud N             baud rate (9600)\n"
        "  --data-bits N        5 to 8 (8)\n"
        "  --parity P           none, odd, even, mark or space (none)\n"
        "  --stop-bits S        1, 1.5 or 2 (1)\n"
        "Script:\n"
        "  --var NAME=VALUE     a value for ${NAME} (${station} and ${port} are given)\n"
        "  --fail-fast          stop every station at the first failed check\n"
        "  --check              read the script and build its frames; open nothing\n"
        "Reports:\n"
        "  --jsonl FILE|-       one JSON object an event a line (- for standard output)\n"
        "  --junit FILE         JUnit XML: a test suite per station, a test case per test\n"
        "  --transcripts DIR    each station's transcript, as the tool's capture writes it\n"
        "  --quiet              print only failures and the summary\n"
        "Other:\n"
        "  --from-transcript F  print a script that checks the session the transcript F saw\n"
        "  -h, --help           show this help and exit\n"
        "      --version        show the version and exit\n"
        "\n"
        "Exit status: 0 every check passed; 1 a reply was wrong, short, late or extra (the\n"
        "module's fault); 2 the command line or the script is wrong (nothing was opened); 3 a\n"
        "station could not run (a port missing, in use or refused, or its link failed: the\n"
        "bench's fault); 130 interrupted (SIGINT, SIGTERM): the ports are released and the\n"
        "reports written for what ran.\n");
}

namespace {

std::optional<platform::Parity> parityNamed(const QString& v) {
    static const std::pair<const char*, platform::Parity> kParities[] = {
        {"none", platform::Parity::None},
        {"odd", platform::Parity::Odd},
        {"even", platform::Parity::Even},
        {"mark", platform::Parity::Mark},
        {"space", platform::Parity::Space}};
    for (const auto& [name, parity] : kParities) {
        if (v == QLatin1String(name)) return parity;
    }
    return std::nullopt;
}

std::optional<platform::StopBits> stopBitsNamed(const QString& v) {
    if (v == QStringLiteral("1")) return platform::StopBits::One;
    if (v == QStringLiteral("1.5")) return platform::StopBits::OnePointFive;
    if (v == QStringLiteral("2")) return platform::StopBits::Two;
    return std::nullopt;
}

// An option with a value: applies it, or says what is wrong with it.
using Apply =
    std::function<std::optional<QString>(RunOptions&, std::vector<QString>&, const QString&)>;

struct ValueOption {
    const char* name;
    const char* needs;  // "--port needs a port"
    Apply apply;
};

Apply into(QString RunOptions::*field, bool nonEmpty = false, const char* needs = nullptr) {
    return [field, nonEmpty, needs](RunOptions& o, std::vector<QString>&,
                                    const QString& v) -> std::optional<QString> {
        if (nonEmpty && v.isEmpty()) return QString::fromLatin1(needs);
        o.*field = v;
        return std::nullopt;
    };
}

const std::vector<ValueOption>& valueOptions() {
    static const std::vector<ValueOption> kOptions = {
        {"--port", "--port needs a port",
         [](RunOptions&, std::vector<QString>& ports, const QString& v) -> std::optional<QString> {
             if (v.isEmpty()) return QStringLiteral("--port needs a port");
             ports.push_back(v);
             return std::nullopt;
         }},
        {"--stations", "--stations needs a file", into(&RunOptions::stationsFile)},
        {"--baud", "--baud needs a rate", into(&RunOptions::baud)},
        {"--data-bits", "--data-bits needs a number", into(&RunOptions::dataBits)},
        {"--parity", "--parity needs a value",
         [](RunOptions& o, std::vector<QString>&, const QString& v) -> std::optional<QString> {
             const auto parity = parityNamed(v);
             if (!parity)
                 return QStringLiteral("--parity %1: none, odd, even, mark or space").arg(v);
             o.parity = *parity;
             return std::nullopt;
         }},
        {"--stop-bits", "--stop-bits needs a value",
         [](RunOptions& o, std::vector<QString>&, const QString& v) -> std::optional<QString> {
             const auto stopBits = stopBitsNamed(v);
             if (!stopBits) return QStringLiteral("--stop-bits %1: 1, 1.5 or 2").arg(v);
             o.stopBits = *stopBits;
             return std::nullopt;
         }},
        {"--var", "--var needs NAME=VALUE",
         [](RunOptions& o, std::vector<QString>&, const QString& v) -> std::optional<QString> {
             const auto set = assignment(v);
             if (!set) return QStringLiteral("--var %1: not NAME=VALUE").arg(v);
             if (set->first == QStringLiteral("station") || set->first == QStringLiteral("port"))
                 return QStringLiteral("--var %1: ${%2} is the run's own").arg(v, set->first);
             o.variables[set->first] = set->second;
             return std::nullopt;
         }},
        {"--jsonl", "--jsonl needs a file or -",
         into(&RunOptions::jsonl, true, "--jsonl needs a file or -")},
        {"--junit", "--junit needs a file", into(&RunOptions::junit, true, "--junit needs a file")},
        {"--transcripts", "--transcripts needs a folder",
         into(&RunOptions::transcripts, true, "--transcripts needs a folder")},
        {"--from-transcript", "--from-transcript needs a file", into(&RunOptions::fromTranscript)},
    };
    return kOptions;
}

bool* flagOf(RunOptions& o, const QString& a) {
    if (a == QStringLiteral("--fail-fast")) return &o.failFast;
    if (a == QStringLiteral("--quiet")) return &o.quiet;
    if (a == QStringLiteral("--check")) return &o.check;
    return nullptr;
}

// After the arguments: what they ask for is complete and consistent.
std::variant<RunOptions, Answer> completed(RunOptions o, const std::vector<QString>& ports) {
    if (!o.fromTranscript.isEmpty()) {
        if (!o.script.isEmpty()) return usage(QStringLiteral("--from-transcript takes no script"));
        return o;
    }
    if (o.script.isEmpty()) return usage(QStringLiteral("no script given"));
    if (o.check) return o;
    if (ports.empty() && o.stationsFile.isEmpty())
        return usage(QStringLiteral("no station: give --port PORT or --stations FILE"));
    if (!ports.empty() && !o.stationsFile.isEmpty())
        return usage(QStringLiteral("--port and --stations do not go together"));
    for (std::size_t k = 0; k < ports.size(); ++k)
        o.stations.push_back({stationName(k, ports.size()), ports[k], {}});
    return o;
}

}  // namespace

std::variant<RunOptions, Answer> parseRunArguments(const QStringList& args) {
    RunOptions o;
    std::vector<QString> ports;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("-h") || a == QStringLiteral("--help"))
            return Answer{runHelp(), kExitPassed, false};
        if (a == QStringLiteral("--version")) {
            return Answer{QStringLiteral("kx620m-run %1\n").arg(QStringLiteral(KX_VERSION)),
                          kExitPassed, false};
        }
        if (bool* flag = flagOf(o, a)) {
            *flag = true;
            continue;
        }
        const auto& options = valueOptions();
        const auto option = std::find_if(options.begin(), options.end(), [&](const ValueOption& v) {
            return a == QLatin1String(v.name);
        });
        if (option != options.end()) {
            if (i + 1 >= args.size()) return usage(QString::fromLatin1(option->needs));
            if (const auto wrong = option->apply(o, ports, args[++i])) return usage(*wrong);
            continue;
        }
        if (a.startsWith(u'-') && a != QStringLiteral("-"))
            return usage(QStringLiteral("unknown option '%1'").arg(a));
        if (!o.script.isEmpty())
            return usage(QStringLiteral("one script only ('%1' and '%2')").arg(o.script, a));
        o.script = a;
    }
    return completed(std::move(o), ports);
}

namespace {

struct Word {
    QString text;
    qsizetype at;
};

// The words of a stations file's line, a quoted value keeping its blanks and #; nullopt (and
// `unclosed` set to where) when a quote is not closed.
std::optional<std::vector<Word>> wordsOf(const QString& line, qsizetype& unclosed) {
    std::vector<Word> words;
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype p = 0;
    while (p < line.size()) {
        if (blank(line[p])) {
            ++p;
            continue;
        }
        if (line[p] == u'#') break;
        Word w{QString(), p};
        bool quoted = false;
        for (; p < line.size() && (quoted || (!blank(line[p]) && line[p] != u'#')); ++p) {
            if (line[p] == u'"') {
                quoted = !quoted;
            } else {
                if (quoted && line[p] == u'\\' && p + 1 < line.size()) ++p;
                w.text += line[p];
            }
        }
        if (quoted) {
            unclosed = w.at;
            return std::nullopt;
        }
        words.push_back(std::move(w));
    }
    return words;
}

// The station of one line's words, or the error and its column.
std::variant<StationSpec, std::pair<qsizetype, QString>> stationOf(const std::vector<Word>& words,
                                                                   std::set<QString>& names) {
    if (words.size() < 2)
        return std::pair{words[0].at, QStringLiteral("a station needs a name and a port")};
    StationSpec spec{words[0].text, words[1].text, {}};
    if (!names.insert(spec.name).second)
        return std::pair{words[0].at, QStringLiteral("station %1 is named twice").arg(spec.name)};
    for (std::size_t k = 2; k < words.size(); ++k) {
        const auto set = assignment(words[k].text);
        if (!set || set->first == QStringLiteral("station") || set->first == QStringLiteral("port"))
            return std::pair{words[k].at,
                             QStringLiteral("not NAME=VALUE: '%1'").arg(words[k].text)};
        spec.variables[set->first] = set->second;
    }
    return spec;
}

}  // namespace

StationsOutcome parseStationsFile(const QString& text, const QString& fileName) {
    StationsOutcome out;
    std::set<QString> names;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF))) line = line.mid(1);
        auto error = [&](qsizetype column, const QString& message) {
            out.errors << QStringLiteral("%1:%2:%3: %4")
                              .arg(fileName)
                              .arg(i + 1)
                              .arg(column + 1)
                              .arg(message);
        };
        qsizetype unclosed = 0;
        const auto words = wordsOf(line, unclosed);
        if (!words) {
            error(unclosed, QStringLiteral("the quote is not closed"));
            continue;
        }
        if (words->empty()) continue;
        auto station = stationOf(*words, names);
        if (auto* wrong = std::get_if<std::pair<qsizetype, QString>>(&station)) {
            error(wrong->first, wrong->second);
            continue;
        }
        out.stations.push_back(std::get<StationSpec>(std::move(station)));
    }
    if (out.stations.empty() && out.errors.isEmpty())
        out.errors << QStringLiteral("%1: no station in it").arg(fileName);
    return out;
}

}  // namespace runner
