#include "commands/command_handler.h"

#include "commands/command_table.h"

namespace commands {

QString commandLabel(Command command) {
    return QString::fromUtf16(commandSpec(command).label);
}

QString unfilledBoxStatus(Command command) {
    const CommandSpec& spec = commandSpec(command);
    if (!spec.boxAsks) return {};
    return QStringLiteral("Nothing sent: type ") + QString::fromUtf16(spec.boxAsks) +
           QStringLiteral(" first");
}

void runCommand(Command command, const std::optional<QString>& boxText, CommandPort& port,
                platform::Pauser& pauser) {
    const CommandSpec& spec = commandSpec(command);
    if (!boxText && spec.boxAsks) {
        port.setStatus(unfilledBoxStatus(command));
        return;
    }
    port.appendCommandLabel(QString::fromUtf16(spec.label));
    const FrameOutcome frame = spec.build(spec.code, boxText.value_or(QString()));
    if (!frame.failure.isEmpty()) {
        port.setStatus(frame.failure);
        return;
    }
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
        port.sendByte(frame.bytes[i]);
        if (i < spec.pausesAfter.size() && spec.pausesAfter[i].count() > 0)
            pauser.pause(spec.pausesAfter[i]);
    }
}

}  // namespace commands
