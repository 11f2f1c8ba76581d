// One click of a command button.
#pragma once

#include <QString>
#include <optional>

#include "commands/command_port.h"
#include "commands/frames.h"
#include "platform/pauser.h"

namespace commands {

// The label a command writes to the send log before anything is sent.
QString commandLabel(Command command);

// What the status line says when the command's box holds nothing the operator put there:
// "Nothing sent: type the file path first". Empty for the commands that take no box.
QString unfilledBoxStatus(Command command);

// Logs the command's label, builds its frame from `boxText` and sends it byte by byte. A
// frame that cannot be built (a number that does not convert, a text longer than its length
// byte can count, a character GBK has no code for) sends nothing and says why on the status
// line: a header without its payload would leave the module reading the next frame as that
// payload.
// No `boxText` means the box still shows its hint, which is no argument of the operator's:
// the command then logs nothing and sends nothing, and the status line says what to type
// (a hint sent as a path would open or create a file of that name, or, as data, be written
// into the open file).
void runCommand(Command command, const std::optional<QString>& boxText, CommandPort& port,
                platform::Pauser& pauser);

}  // namespace commands
