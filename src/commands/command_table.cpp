/*
 * Pairs each command's code byte with the function that builds its frame, so buildFrame can fetch
 * a row and call its builder with that row's code. Both accessors read the same compile-time
 * constant rows. A row that leaves out its pauses gets three zeros.
 */
#include "commands/command_table.h"

#include <algorithm>

namespace commands {

namespace {

using std::chrono::milliseconds;

// clang-format off
constexpr std::array<CommandSpec, 9> kCommands{{
    {Command::DiskTest,     "BitBtn1",  nullptr, u"测试U盘是否连接:", 0x71, bareFrame},
    {Command::OpenFile,     "BitBtn2",  "Edit1", u"打开文件",         0x64, pathFrame},
    {Command::CloseFile,    "BitBtn4",  nullptr, u"关闭文件：",       0x67, bareFrame},
    {Command::CreateFile,   "BitBtn5",  "Edit3", u"创建文件:",        0x65, pathFrame},
    {Command::WriteData,    "BitBtn6",  "Edit4", u"写数据:",          0x7C, writeDataFrame},
    {Command::DeleteFile,   "BitBtn7",  "Edit2", u"删除文件:",        0x66, pathFrame},
    {Command::ReadData,     "BitBtn8",  "Edit5", u"读数据:",          0x7B, readDataFrame},
    {Command::SetPosition,  "BitBtn9",  "Edit6", u"数据定位",         0x7A, setPositionFrame},
    {Command::VersionQuery, "BitBtn10", nullptr, u"获取版本号:",      0x0A, bareFrame,
     {milliseconds(1), milliseconds(1), milliseconds(500)}},
}};
// clang-format on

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

}  // namespace commands
