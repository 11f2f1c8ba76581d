// The program's command line: --help and --version are answered without opening the window
// (so they work without a display); everything else starts the window, and Qt takes its own
// options (-platform, -style, ...) as usual.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct CommandLineAnswer {
    std::string text;  // for standard output
    int exitCode = 0;
};

// `arguments` without the program's name. An answer when one of them is -h, --help or
// --version (the first of those wins); nothing when the window is to start.
std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments);

}  // namespace shell
