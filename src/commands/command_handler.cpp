#include "commands/command_handler.h"

#include <chrono>

namespace commands {

QString commandLabel(Command command) {
    switch (command) {
        case Command::DiskTest:
            return QStringLiteral("测试U盘是否连接:");
        case Command::VersionQuery:
            return QStringLiteral("获取版本号:");
        case Command::OpenFile:
            return QStringLiteral("打开文件");
        case Command::CloseFile:
            return QStringLiteral("关闭文件：");
        case Command::DeleteFile:
            return QStringLiteral("删除文件:");
        case Command::CreateFile:
            return QStringLiteral("创建文件:");
        case Command::WriteData:
            return QStringLiteral("写数据:");
        case Command::ReadData:
            return QStringLiteral("读数据:");
        case Command::SetPosition:
            return QStringLiteral("数据定位");
    }
    return {};
}

void runCommand(Command command, const QString& boxText, CommandPort& port,
                platform::Pauser& pauser) {
    using std::chrono::milliseconds;
    port.appendCommandLabel(commandLabel(command));
    const FrameOutcome frame = buildFrame(command, boxText);
    if (!frame.failure.isEmpty()) {
        port.setStatus(frame.failure);
        return;
    }
    if (command == Command::VersionQuery) {
        // The module wants room between the bytes of this query and after it; the pauses
        // are kept whether the port is open or not.
        const milliseconds after[] = {milliseconds(1), milliseconds(1), milliseconds(500)};
        for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
            port.sendByte(frame.bytes[i]);
            if (i < std::size(after)) pauser.pause(after[i]);
        }
        return;
    }
    for (std::uint8_t byte : frame.bytes) port.sendByte(byte);
}

}  // namespace commands
