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

// Scripts and reports call a command by its machine name or by the label the window shows.
TEST(CommandTable, FindsARowByMachineNameOrLabel) {
    const struct {
        const char16_t* name;
        const char* expected;  // nullptr: no row
    } cases[] = {
        {u"disk-test", "disk-test"}, {u"version", "version"},
        {u"open", "open"},           {u"seek", "seek"},
        {u"打开文件", "open"},       {u"关闭文件", "close"},
        {u"关闭文件：", "close"},    {u"写数据:", "write"},
        {u"Open", nullptr},          {u"", nullptr},
        {u"reboot", nullptr},
    };
    std::set<std::string> names;
    for (const auto& row : commandTable()) names.insert(row.name);
    EXPECT_EQ(names, (std::set<std::string>{"disk-test", "version", "open", "create", "delete",
                                            "close", "write", "read", "seek"}));
    for (const auto& c : cases) {
        const auto* row = commands::findCommand(QString::fromUtf16(c.name));
        if (!c.expected) {
            EXPECT_EQ(row, nullptr) << QString::fromUtf16(c.name).toStdString();
        } else {
            ASSERT_NE(row, nullptr) << c.expected;
            EXPECT_STREQ(row->name, c.expected);
        }
    }
}

}  // namespace
