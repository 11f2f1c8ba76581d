// The station script's text into statements, or every error with its line and column.
//
// The language, one statement a line (blanks are spaces and tabs; `#` starts a comment that
// runs to the end of the line, outside quotes):
//   disk-test | version | open ARG | create ARG | delete ARG | close | write ARG | read ARG |
//   seek ARG       the nine commands by machine name, or by the window's label (打开文件 ARG)
//   send 3A 7B 01 10                       any other frame, in hex
//   expect 71 00 [within 500ms]            the reply, `??` for any byte
//   expect nothing [within 200ms]
//   wait 100ms | timeout 600ms | pace 1ms | pace 0
//   set NAME VALUE
//   repeat N ... end
//   test "name" ... end                    a test case of the reports; not inside another
//                                          test or a repeat
// An argument (ARG, VALUE, a test's name) runs to the end of the line, its outer blanks left
// out; one that holds `#` or blanks at its ends is written in double quotes, in which the
// escapes \" \\ \$ \n \r \t stand for what they name. `${NAME}` anywhere in an argument, a hex word
// or a duration is filled in per station (`${station}`, `${port}`, `set`, `--var`). Durations: a
// number with `ms`, `s` or `us` (`1.5ms`), or a bare 0.
#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>
#include <vector>

#include "runner/script.h"

namespace runner {

struct ParseOutcome {
    Script script;
    std::vector<ScriptError> errors;  // in line order; the script is unusable unless empty
};

ParseOutcome parseScript(QStringView text);

// A duration as written ("500ms", "2s", "250us", "1.5ms", "0"), or nullopt.
std::optional<std::chrono::microseconds> parseDuration(QStringView text);

// How a duration is written back: "500ms", "1.5ms", "2s", "0".
QString durationText(std::chrono::microseconds duration);

// `text` as a script argument: bare when it reads back as itself, else quoted and escaped.
QString quoteArgument(const QString& text);

}  // namespace runner
