// The command set is what the window's commands and the test peer both read: a code or a name
// doubled, or a command without its row, would make one of them send or name another's frame.
#include "commands/command_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using commands::kCommandSet;
using commands::Payload;

TEST(CommandSet, EachCommandHasOneRowWithItsOwnCodeAndName) {
    std::set<int> codes;
    std::set<std::string> names;
    for (const auto& row : kCommandSet) {
        EXPECT_TRUE(codes.insert(commands::codeOf(row.command)).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(&commands::factsOf(row.command), &row) << row.name;
        EXPECT_EQ(commands::findCommandByCode(commands::codeOf(row.command)), &row);
        EXPECT_EQ(commands::findCommandByName(row.name), &row);
        for (const char c : std::string(row.name)) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << row.name;
        }
    }
    EXPECT_EQ(codes, (std::set<int>{0x71, 0x0A, 0x64, 0x67, 0x66, 0x65, 0x7C, 0x7B, 0x7A}));
}

TEST(CommandSet, KnowsWhatEachFrameCarries) {
    const struct {
        std::uint8_t code;
        const char* name;  // nullptr: no such command
        Payload payload;
    } cases[] = {
        {0x71, "disk-test", Payload::None}, {0x0A, "version", Payload::None},
        {0x64, "open", Payload::Path},      {0x65, "create", Payload::Path},
        {0x66, "delete", Payload::Path},    {0x67, "close", Payload::None},
        {0x7C, "write", Payload::Data},     {0x7B, "read", Payload::Count},
        {0x7A, "seek", Payload::Position},  {0x00, nullptr, Payload::None},
        {0x3A, nullptr, Payload::None},     {0xFF, nullptr, Payload::None},
    };
    for (const auto& c : cases) {
        const auto* row = commands::findCommandByCode(c.code);
        if (!c.name) {
            EXPECT_EQ(row, nullptr) << int{c.code};
            continue;
        }
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->payload, c.payload) << c.name;
    }
    EXPECT_EQ(commands::findCommandByName("Open"), nullptr);
    EXPECT_EQ(commands::findCommandByName(""), nullptr);
    EXPECT_EQ(commands::findCommandByName("open file"), nullptr);
}

}  // namespace
