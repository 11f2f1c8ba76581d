#include "commands/command_table.h"

#include <algorithm>

namespace commands {

namespace {

using std::chrono::milliseconds;

// clang-format off
constexpr std::array<CommandSpec, 9> kCommands{{
    {Command::DiskTest,     "disk-test", "BitBtn1",  nullptr, nullptr,          u"测试U盘是否连接:", 0x71, bareFrame},
    {Command::OpenFile,     "open",      "BitBtn2",  "Edit1", u"the file path", u"打开文件",         0x64, pathFrame},
    {Command::CloseFile,    "close",     "BitBtn4",  nullptr, nullptr,          u"关闭文件：",       0x67, bareFrame},
    {Command::CreateFile,   "create",    "BitBtn5",  "Edit3", u"the file path", u"创建文件:",        0x65, pathFrame},
    {Command::WriteData,    "write",     "BitBtn6",  "Edit4", u"the data",      u"写数据:",          0x7C, writeDataFrame},
    {Command::DeleteFile,   "delete",    "BitBtn7",  "Edit2", u"the file path", u"删除文件:",        0x66, pathFrame},
    {Command::ReadData,     "read",      "BitBtn8",  "Edit5", u"the count",     u"读数据:",          0x7B, readDataFrame},
    {Command::SetPosition,  "seek",      "BitBtn9",  "Edit6", u"the position",  u"数据定位",         0x7A, setPositionFrame},
    {Command::VersionQuery, "version",   "BitBtn10", nullptr, nullptr,          u"获取版本号:",      0x0A, bareFrame,
     {milliseconds(1), milliseconds(1), milliseconds(500)}},
}};
// clang-format on

// A label without the colon (ASCII or full-width) that some labels end with.
QString bareLabel(const QString& label) {
    QString bare = label;
    while (bare.endsWith(u':') || bare.endsWith(u'：')) bare.chop(1);
    return bare.trimmed();
}

}  // namespace

std::span<const CommandSpec> commandTable() {
    return kCommands;
}

const CommandSpec& commandSpec(Command command) {
    // Every command has its row; the table is checked by the tests.
    return *std::find_if(kCommands.begin(), kCommands.end(),
                         [command](const CommandSpec& row) { return row.command == command; });
}

const CommandSpec* findCommand(const QString& name) {
    const QString wanted = bareLabel(name);
    for (const CommandSpec& row : kCommands) {
        if (name == QLatin1String(row.name) || wanted == bareLabel(QString::fromUtf16(row.label)))
            return &row;
    }
    return nullptr;
}

}  // namespace commands
