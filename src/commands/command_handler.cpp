/*
 * Turns a command's table entry into a logged label, a built frame and paced single-byte sends
 * through the port.
 */
#include "commands/command_handler.h"

#include "commands/command_table.h"

namespace commands {

QString commandLabel(Command command) {
    return QString::fromUtf16(commandSpec(command).label);
}

void runCommand(Command command, const QString& boxText, CommandPort& port,
                platform::Pauser& pauser) {
    const CommandSpec& spec = commandSpec(command);
    port.appendCommandLabel(QString::fromUtf16(spec.label));
    const FrameOutcome frame = spec.build(spec.code, boxText);
    // The label is already logged here, but no byte has gone out.
    if (!frame.failure.isEmpty()) {
        port.setStatus(frame.failure);
        return;
    }
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
        port.sendByte(frame.bytes[i]);
        // Entry i is the wait after byte i; bytes past the list's end get none.
        if (i < spec.pausesAfter.size() && spec.pausesAfter[i].count() > 0)
            pauser.pause(spec.pausesAfter[i]);
    }
}

}  // namespace commands
