#include "commands/command_set.h"

#include <algorithm>

namespace commands {

namespace {

template <typename Matches>
const CommandFacts* findIf(Matches matches) {
    const auto it = std::find_if(kCommandSet.begin(), kCommandSet.end(), matches);
    return it == kCommandSet.end() ? nullptr : &*it;
}

}  // namespace

const CommandFacts& factsOf(Command command) {
    // Every value of Command has its row: the tests check the table.
    return *findIf([command](const CommandFacts& row) { return row.command == command; });
}

const CommandFacts* findCommandByCode(std::uint8_t code) {
    return findIf([code](const CommandFacts& row) { return codeOf(row.command) == code; });
}

const CommandFacts* findCommandByName(std::string_view name) {
    return findIf([name](const CommandFacts& row) { return name == row.name; });
}

}  // namespace commands
