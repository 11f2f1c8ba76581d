// A parsed script into one station's plan: references filled in from the station's variables
// and `set`, every frame built by the command table's builders (the button's frame, its GBK
// refusals and number conversions, the version query's pauses), durations and counts read.
// Pure; run for every station before any port opens.
//
// A `set` takes effect from its line on; a repeat's body is built once, so every round sends
// the same frames. An `expect` belongs to the last command before it in its own block (a
// repeat's or test's body, or the script's top), at most one to a command.
#pragma once

#include <QString>
#include <map>
#include <vector>

#include "runner/plan.h"
#include "runner/script.h"

namespace runner {

using Variables = std::map<QString, QString>;

struct CompileOutcome {
    Plan plan;
    std::vector<ScriptError> errors;  // the plan is unusable unless empty
};

CompileOutcome compileScript(const Script& script, const Variables& variables);

}  // namespace runner
