// The module's nine commands, one row each: every fact about a command is here, and the
// window, the frame builder and the command handler read them from this table.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "commands/frames.h"

namespace commands {

struct CommandSpec {
    Command command;
    // The command's machine name, ASCII and stable ("disk-test", "open", ...): what scripts,
    // reports and other programs call it.
    const char* name;
    // The window's controls, by object name: the button that sends the command and the edit
    // box whose text is its argument (nullptr for the commands that take none).
    const char* button;
    const char* editBox;
    // What the operator must type into the box before the command can send it, as the status
    // line says it ("the file path"); nullptr for the commands that take none.
    const char16_t* boxAsks;
    // What the send log shows before the frame; the module's command code.
    const char16_t* label;
    std::uint8_t code;
    // Builds the frame from the box's text (ignored by the commands that take none).
    FrameOutcome (*build)(std::uint8_t code, const QString& text);
    // Pauses after the first, second and third byte of the frame, taken whether the port is
    // open or not (the version query wants room between its bytes and after them); zero is
    // no pause.
    std::array<std::chrono::milliseconds, 3> pausesAfter{};
};

// The nine rows, in the order of the window's buttons.
std::span<const CommandSpec> commandTable();
// The row of `command`.
const CommandSpec& commandSpec(Command command);
// The row whose machine name or whose label (with or without its trailing colon) is `name`;
// nullptr when none is.
const CommandSpec* findCommand(const QString& name);

}  // namespace commands
