// One click of a command button.
#pragma once

#include <QString>

#include "commands/command_port.h"
#include "commands/frames.h"
#include "platform/pauser.h"

namespace commands {

// The label a command writes to the send log before anything is sent.
QString commandLabel(Command command);

// Logs the command's label, builds its frame from `boxText` and sends it byte by byte. A
// frame that cannot be built (a number that does not convert, a text longer than its length
// byte can count, a character GBK has no code for) sends nothing and says why on the status line: a
// header without its payload would leave the module reading the next frame as that payload.
void runCommand(Command command, const QString& boxText, CommandPort& port,
                platform::Pauser& pauser);

}  // namespace commands
