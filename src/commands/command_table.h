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
    // The window's controls, by object name: the button that sends the command and the edit
    // box whose text is its argument (nullptr for the commands that take none).
    const char* button;
    const char* editBox;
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

}  // namespace commands
