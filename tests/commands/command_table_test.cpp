// The command table is the one place that says which button sends which command with which
// box: a row missing or doubled would leave a button dead or sending another's frame.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using commands::Command;
using commands::commandTable;

TEST(CommandTable, EveryCommandHasOneRowWithItsOwnButtonCodeAndBox) {
    std::set<Command> commandsSeen;
    std::set<std::string> buttons;
    std::set<std::string> boxes;
    std::set<int> codes;
    for (const auto& row : commandTable()) {
        EXPECT_TRUE(commandsSeen.insert(row.command).second);
        EXPECT_TRUE(buttons.insert(row.button).second) << row.button;
        if (row.editBox) {
            EXPECT_TRUE(boxes.insert(row.editBox).second) << row.editBox;
        }
        EXPECT_TRUE(codes.insert(row.code).second);
        EXPECT_EQ(&commands::commandSpec(row.command), &row);
    }
    EXPECT_EQ(commandsSeen.size(), 9u);
    EXPECT_EQ(boxes, (std::set<std::string>{"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"}));
}

}  // namespace
