// The command table is the one place that says which button sends which command with which
// box: a row missing or doubled would leave a button dead or sending another's frame.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <map>
#include <set>
#include <string>

namespace {

using commands::Command;
using commands::commandTable;
using commands::Payload;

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

// The window connects each row's button and box by these names: a row naming a control the
// layout lacks (renamed there, or a new command without its button) leaves a command dead.
TEST(CommandTable, EveryRowsButtonAndBoxAreInTheWindowLayout) {
    QFile layout(QStringLiteral(":/tform1.ui"));
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    std::map<std::string, std::string> classOf;  // a widget's object name → its class
    QXmlStreamReader xml(&layout);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"widget") {
            const auto attributes = xml.attributes();
            classOf[attributes.value(QLatin1String("name")).toString().toStdString()] =
                attributes.value(QLatin1String("class")).toString().toStdString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_FALSE(classOf.empty());
    for (const auto& row : commandTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(classOf[row.button], "QPushButton") << row.button;
        // A command takes its argument from a box exactly when its frame carries one.
        const bool takesArgument = commands::factsOf(row.command).payload != Payload::None;
        ASSERT_EQ(row.editBox != nullptr, takesArgument);
        if (row.editBox) {
            EXPECT_EQ(classOf[row.editBox], "QLineEdit") << row.editBox;
        }
    }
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
