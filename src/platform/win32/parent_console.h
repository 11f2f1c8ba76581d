// A Windows desktop program has no console of its own: started from one (cmd, PowerShell), what
// it writes to standard output and error goes nowhere unless it joins that console.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Joins the console of the process that started this one when standard output leads nowhere
// (a desktop program started from a console), so that --help and --version answer there, and
// the console's Ctrl+C reaches the program. Does nothing when the output is redirected or the
// starter has no console. True when it joined one.
bool useParentConsole();

// Writes UTF-8 `text` to `stream` (stdout, stderr or another): as Unicode where the stream is a
// console, whose code page is seldom UTF-8 (the Chinese name would show garbled), as the UTF-8
// bytes where it is a file or a pipe. `joined`: the console is the starter's, whose prompt came
// back before this text (cmd does not wait for a desktop program): the text starts on a line of its
// own instead of after the prompt.
void writeText(std::FILE* stream, std::string_view text, bool joined = false);

}  // namespace platform
