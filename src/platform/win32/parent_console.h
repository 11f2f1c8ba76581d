// A Windows desktop program has no console of its own: started from one (cmd, PowerShell), what
// it writes to standard output and error goes nowhere unless it joins that console.
#pragma once

namespace platform {

// Joins the console of the process that started this one when standard output leads nowhere
// (a desktop program started from a console), so that --help and --version answer there, and
// the console's Ctrl+C reaches the program. Does nothing when the output is redirected or the
// starter has no console.
void useParentConsole();

}  // namespace platform
