// The module's commands as the window sends them, one row each: the command set's facts
// (command_set.h: code, machine name, kind of argument) joined with the window's (button,
// edit box, label, pauses). The window, the frame builder and the command handler read them
// from this table.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "commands/command_set.h"
#include "commands/frames.h"

namespace commands {

struct CommandSpec {
    Command command;
    // The command's machine name (command_set.h).
    const char* name;
    // The window's controls, by object name: the button that sends the command and the edit
    // box whose text is its argument (nullptr for the commands that take none).
    const char* button;
    const char* editBox;
    // What the operator must type into the box before the command can send it, as the status
    // line says it ("the file path"); nullptr for the commands that take none. Follows from
    // the kind of argument, as the builder does.
    const char16_t* boxAsks;
    // What the send log shows before the frame; the module's command code (command_set.h).
    const char16_t* label;
    std::uint8_t code;
    // Builds the frame from the box's text (ignored by the commands that take none).
    FrameOutcome (*build)(std::uint8_t code, const QString& text);
    // Pauses after the first, second and third byte of the frame, taken whether the port is
    // open or not (the version query wants room between its bytes and after them); zero is
    // no pause.
    std::array<std::chrono::milliseconds, 3> pausesAfter{};
};

// One row per command of the set, in the order of the window's buttons.
std::span<const CommandSpec> commandTable();
// The row of `command`.
const CommandSpec& commandSpec(Command command);
// The row whose machine name or whose label (with or without its trailing colon) is `name`;
// nullptr when none is.
const CommandSpec* findCommand(const QString& name);

}  // namespace commands
