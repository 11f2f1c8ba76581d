// A station script as written: one statement a line, blocks for `repeat` and `test`. What the
// parser gives and the compiler takes; nothing here is built or checked against the module.
//
// Texts keep their `${NAME}` references: they are filled in per station by the compiler, so
// that one script serves every station of a run.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace runner {

// Where a piece of the script stands: line and column from 1, the column in characters.
struct SourcePos {
    int line = 0;
    int column = 0;
    bool operator==(const SourcePos&) const = default;
};

struct ScriptError {
    SourcePos at;
    QString message;
    bool operator==(const ScriptError&) const = default;
};

// What a quoted `\$` becomes in a text: a noncharacter no script holds, turned into "$" once
// the references are filled in, so that it never starts one.
inline constexpr QChar kLiteralDollar{0xFDD0};

// A text of the script that may hold `${NAME}` references, with where it starts.
struct ScriptText {
    QString text;
    SourcePos at;
    bool operator==(const ScriptText&) const = default;
};

struct Statement {
    enum class Kind {
        Command,  // one of the nine commands: `name` is its row's machine name
        Send,     // raw bytes: `words` are hex tokens
        Expect,   // `words` are hex tokens and `??`; none with `nothing`
        Wait,     // `value` is a duration
        Timeout,  // the default bound of later expects
        Pace,     // the gap after each byte of later commands
        Set,      // `name` = `value`
        Repeat,   // `value` is the count; `body`
        Test,     // `name` is the test's name (references filled in); `body`
    };
    Kind kind = Kind::Command;
    SourcePos at;
    QString name;
    // A command's argument (nullopt for those that take none); a duration; a count; a value.
    std::optional<ScriptText> value;
    std::vector<ScriptText> words;
    bool nothing = false;              // `expect nothing`
    std::optional<ScriptText> within;  // an expect's own bound
    std::vector<Statement> body;
};

struct Script {
    std::vector<Statement> statements;
};

}  // namespace runner
