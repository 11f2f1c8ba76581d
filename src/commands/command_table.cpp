#include "commands/command_table.h"

#include <algorithm>

namespace commands {

namespace {

using std::chrono::milliseconds;

// What the window adds to a command of the set: the button that sends it, the box it takes
// its argument from, the label the send log shows, the pauses.
struct WindowRow {
    Command command;
    const char* button;
    const char* editBox;
    const char16_t* label;
    std::array<milliseconds, 3> pausesAfter{};
};

// clang-format off
constexpr std::array<WindowRow, kCommandSet.size()> kWindowRows{{
    {Command::DiskTest,     "BitBtn1",  nullptr, u"测试U盘是否连接:"},
    {Command::OpenFile,     "BitBtn2",  "Edit1", u"打开文件"},
    {Command::CloseFile,    "BitBtn4",  nullptr, u"关闭文件："},
    {Command::CreateFile,   "BitBtn5",  "Edit3", u"创建文件:"},
    {Command::WriteData,    "BitBtn6",  "Edit4", u"写数据:"},
    {Command::DeleteFile,   "BitBtn7",  "Edit2", u"删除文件:"},
    {Command::ReadData,     "BitBtn8",  "Edit5", u"读数据:"},
    {Command::SetPosition,  "BitBtn9",  "Edit6", u"数据定位"},
    {Command::VersionQuery, "BitBtn10", nullptr, u"获取版本号:",
     {milliseconds(1), milliseconds(1), milliseconds(500)}},
}};
// clang-format on

constexpr bool sameOrderAsTheSet() {
    for (std::size_t i = 0; i < kCommandSet.size(); ++i) {
        if (kWindowRows[i].command != kCommandSet[i].command) return false;
    }
    return true;
}
static_assert(sameOrderAsTheSet(), "one window row per command of the set, in its order");

// What the operator is asked to type for a kind of argument, and the frame builder for it.
constexpr const char16_t* boxAsksFor(Payload payload) {
    switch (payload) {
        case Payload::Path:
            return u"the file path";
        case Payload::Data:
            return u"the data";
        case Payload::Count:
            return u"the count";
        case Payload::Position:
            return u"the position";
        case Payload::None:
            break;
    }
    return nullptr;
}

constexpr auto builderFor(Payload payload) -> FrameOutcome (*)(std::uint8_t, const QString&) {
    switch (payload) {
        case Payload::Path:
            return pathFrame;
        case Payload::Data:
            return writeDataFrame;
        case Payload::Count:
            return readDataFrame;
        case Payload::Position:
            return setPositionFrame;
        case Payload::None:
            break;
    }
    return bareFrame;
}

constexpr std::array<CommandSpec, kCommandSet.size()> joinRows() {
    std::array<CommandSpec, kCommandSet.size()> rows{};
    for (std::size_t i = 0; i < kCommandSet.size(); ++i) {
        const CommandFacts& facts = kCommandSet[i];
        const WindowRow& window = kWindowRows[i];
        rows[i] = {facts.command,
                   facts.name,
                   window.button,
                   window.editBox,
                   boxAsksFor(facts.payload),
                   window.label,
                   codeOf(facts.command),
                   builderFor(facts.payload),
                   window.pausesAfter};
    }
    return rows;
}

constexpr std::array<CommandSpec, kCommandSet.size()> kCommands = joinRows();

// A label without the colon (ASCII or full-width) that some labels end with.
QString bareLabel(const QString& label) {
    QString bare = label;
    while (bare.endsWith(u':') || bare.endsWith(u'：')) bare.chop(1);
    return bare.trimmed();
}

}  // namespace

// The span points at static storage, so it stays valid for the whole run.
std::span<const CommandSpec> commandTable() {
    return kCommands;
}

// Searches by the command field because row order differs from the enum's: VersionQuery has value
// 1, but row 1 is OpenFile.
const CommandSpec& commandSpec(Command command) {
    // Every command has its row; the table is checked by the tests.
    return *std::find_if(kCommands.begin(), kCommands.end(),
                         [command](const CommandSpec& row) { return row.command == command; });
}

const CommandSpec* findCommand(const QString& name) {
    if (const CommandFacts* facts = findCommandByName(name.toStdString()))
        return &commandSpec(facts->command);
    const QString wanted = bareLabel(name);
    for (const CommandSpec& row : kCommands) {
        if (wanted == bareLabel(QString::fromUtf16(row.label))) return &row;
    }
    return nullptr;
}

}  // namespace commands
