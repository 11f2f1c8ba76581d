#include "runner/run_options.h"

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

std::variant<RunOptions, Answer> parseRunArguments(const QStringList& args) {
    RunOptions o;
    std::vector<QString> ports;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) -> bool {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == QStringLiteral("-h") || a == QStringLiteral("--help")) {
            return Answer{runHelp(), kExitPassed, false};
        }
        if (a == QStringLiteral("--version")) {
            return Answer{QStringLiteral("kx620m-run %1\n").arg(QStringLiteral(KX_VERSION)),
                          kExitPassed, false};
        }
        QString v;
        if (a == QStringLiteral("--port")) {
            if (!value(v) || v.isEmpty()) return usage(QStringLiteral("--port needs a port"));
            ports.push_back(v);
        } else if (a == QStringLiteral("--stations")) {
            if (!value(o.stationsFile)) return usage(QStringLiteral("--stations needs a file"));
        } else if (a == QStringLiteral("--baud")) {
            if (!value(o.baud)) return usage(QStringLiteral("--baud needs a rate"));
        } else if (a == QStringLiteral("--data-bits")) {
            if (!value(o.dataBits)) return usage(QStringLiteral("--data-bits needs a number"));
        } else if (a == QStringLiteral("--parity")) {
            if (!value(v)) return usage(QStringLiteral("--parity needs a value"));
            static const std::pair<const char*, platform::Parity> kParities[] = {
                {"none", platform::Parity::None},
                {"odd", platform::Parity::Odd},
                {"even", platform::Parity::Even},
                {"mark", platform::Parity::Mark},
                {"space", platform::Parity::Space}};
            bool found = false;
            for (const auto& [name, parity] : kParities) {
                if (v == QLatin1String(name)) {
                    o.parity = parity;
                    found = true;
                }
            }
            if (!found)
                return usage(QStringLiteral("--parity %1: none, odd, even, mark or space").arg(v));
        } else if (a == QStringLiteral("--stop-bits")) {
            if (!value(v)) return usage(QStringLiteral("--stop-bits needs a value"));
            if (v == QStringLiteral("1"))
                o.stopBits = platform::StopBits::One;
            else if (v == QStringLiteral("1.5"))
                o.stopBits = platform::StopBits::OnePointFive;
            else if (v == QStringLiteral("2"))
                o.stopBits = platform::StopBits::Two;
            else
                return usage(QStringLiteral("--stop-bits %1: 1, 1.5 or 2").arg(v));
        } else if (a == QStringLiteral("--var")) {
            if (!value(v)) return usage(QStringLiteral("--var needs NAME=VALUE"));
            const auto set = assignment(v);
            if (!set) return usage(QStringLiteral("--var %1: not NAME=VALUE").arg(v));
            if (set->first == QStringLiteral("station") || set->first == QStringLiteral("port"))
                return usage(QStringLiteral("--var %1: ${%2} is the run's own").arg(v, set->first));
            o.variables[set->first] = set->second;
        } else if (a == QStringLiteral("--jsonl")) {
            if (!value(o.jsonl) || o.jsonl.isEmpty())
                return usage(QStringLiteral("--jsonl needs a file or -"));
        } else if (a == QStringLiteral("--junit")) {
            if (!value(o.junit) || o.junit.isEmpty())
                return usage(QStringLiteral("--junit needs a file"));
        } else if (a == QStringLiteral("--transcripts")) {
            if (!value(o.transcripts) || o.transcripts.isEmpty())
                return usage(QStringLiteral("--transcripts needs a folder"));
        } else if (a == QStringLiteral("--fail-fast")) {
            o.failFast = true;
        } else if (a == QStringLiteral("--quiet")) {
            o.quiet = true;
        } else if (a == QStringLiteral("--check")) {
            o.check = true;
        } else if (a == QStringLiteral("--from-transcript")) {
            if (!value(o.fromTranscript))
                return usage(QStringLiteral("--from-transcript needs a file"));
        } else if (a.startsWith(u'-') && a != QStringLiteral("-")) {
            return usage(QStringLiteral("unknown option '%1'").arg(a));
        } else if (o.script.isEmpty()) {
            o.script = a;
        } else {
            return usage(QStringLiteral("one script only ('%1' and '%2')").arg(o.script, a));
        }
    }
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

StationsOutcome parseStationsFile(const QString& text, const QString& fileName) {
    StationsOutcome out;
    std::set<QString> names;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        if (i == 0 && line.startsWith(QChar(0xFEFF))) line = line.mid(1);
        const int number = static_cast<int>(i) + 1;
        auto error = [&](qsizetype column, const QString& message) {
            out.errors << QStringLiteral("%1:%2:%3: %4")
                              .arg(fileName)
                              .arg(number)
                              .arg(column + 1)
                              .arg(message);
        };
        // Words, a quoted value keeping its blanks and #.
        struct Word {
            QString text;
            qsizetype at;
        };
        std::vector<Word> words;
        bool bad = false;
        for (qsizetype p = 0; p < line.size() && !bad;) {
            const QChar c = line[p];
            if (c == u' ' || c == u'\t') {
                ++p;
                continue;
            }
            if (c == u'#') break;
            Word w{QString(), p};
            bool quoted = false;
            while (p < line.size() &&
                   (quoted || (line[p] != u' ' && line[p] != u'\t' && line[p] != u'#'))) {
                if (line[p] == u'"') {
                    quoted = !quoted;
                } else if (quoted && line[p] == u'\\' && p + 1 < line.size()) {
                    w.text += line[++p];
                } else {
                    w.text += line[p];
                }
                ++p;
            }
            if (quoted) {
                error(w.at, QStringLiteral("the quote is not closed"));
                bad = true;
            }
            words.push_back(w);
        }
        if (bad || words.empty()) continue;
        if (words.size() < 2) {
            error(words[0].at, QStringLiteral("a station needs a name and a port"));
            continue;
        }
        StationSpec spec{words[0].text, words[1].text, {}};
        if (!names.insert(spec.name).second) {
            error(words[0].at, QStringLiteral("station %1 is named twice").arg(spec.name));
            continue;
        }
        for (std::size_t k = 2; k < words.size(); ++k) {
            const auto set = assignment(words[k].text);
            if (!set || set->first == QStringLiteral("station") ||
                set->first == QStringLiteral("port")) {
                error(words[k].at, QStringLiteral("not NAME=VALUE: '%1'").arg(words[k].text));
                bad = true;
                break;
            }
            spec.variables[set->first] = set->second;
        }
        if (!bad) out.stations.push_back(std::move(spec));
    }
    if (out.stations.empty() && out.errors.isEmpty())
        out.errors << QStringLiteral("%1: no station in it").arg(fileName);
    return out;
}

}  // namespace runner
