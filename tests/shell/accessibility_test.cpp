// What a screen reader finds in the window (the accessibility tree that AT-SPI exposes):
// every box and log named by the label beside it, buttons by their captions.
#include <QAbstractItemView>
#include <QAccessible>
#include <QSet>

#include "window_fixture.h"

namespace shell::testing {
namespace {

QString accessible(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(text) : QStringLiteral("<no interface>");
}

struct NamedRow {
    const char* control;
    const char* label;    // the label beside it
    const char* command;  // the button that reads it, where labels repeat; else ""
};

const NamedRow kNamed[] = {
    {"ComboBox1", "Label1", ""},    {"ComboBox2", "Label2", ""},     {"ComboBox3", "Label3", ""},
    {"ComboBox4", "Label4", ""},    {"ComboBox5", "Label5", ""},     {"Edit1", "Label6", "BitBtn2"},
    {"Edit2", "Label9", "BitBtn7"}, {"Edit3", "Label10", "BitBtn5"}, {"Edit4", "Label11", ""},
    {"Edit5", "Label12", ""},       {"Edit6", "Label13", ""},        {"Memo1", "Label14", ""},
    {"Memo2", "Label7", ""},
};

TEST_F(WindowTest, BoxesAndLogsAreNamedByTheirLabels) {
    QSet<QString> names;
    for (const auto& row : kNamed) {
        SCOPED_TRACE(row.control);
        auto* widget = control<QWidget>(*form, row.control);
        const QString name = accessible(widget, QAccessible::Name);
        EXPECT_TRUE(name.contains(control<QLabel>(*form, row.label)->text())) << name.toStdString();
        if (*row.command) {
            EXPECT_TRUE(name.contains(control<QPushButton>(*form, row.command)->text()))
                << name.toStdString();
        }
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(kNamed));  // no two alike
}

TEST_F(WindowTest, ComboBoxesKeepTheirValueApartFromTheirName) {
    for (QComboBox* box : {ui().ComboBox1, ui().ComboBox2, ui().ComboBox3}) {
        SCOPED_TRACE(box->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::ComboBox);
        EXPECT_FALSE(iface->text(QAccessible::Name).contains(box->currentText()));
        EXPECT_EQ(iface->text(QAccessible::Value), box->currentText());
        // The editor is what a screen reader announces while the box has the focus.
        QAccessibleInterface* editor = iface->focusChild();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->object(), static_cast<QObject*>(box->lineEdit()));
        EXPECT_EQ(editor->text(QAccessible::Name), iface->text(QAccessible::Name));
        EXPECT_EQ(iface->indexOfChild(editor), 1);
        EXPECT_EQ(iface->child(0)->object(), static_cast<QObject*>(box->view()));
    }
    ui().ComboBox1->setCurrentText("/dev/ttyUSB0");
    EXPECT_EQ(accessible(ui().ComboBox1, QAccessible::Value), "/dev/ttyUSB0");
    EXPECT_EQ(accessible(ui().ComboBox1, QAccessible::Name), "端口号");
}

TEST_F(WindowTest, ButtonsAreNamedByTheirCaptions) {
    for (auto* button : form->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(accessible(button, QAccessible::Name), button->text());
    }
}

}  // namespace
}  // namespace shell::testing
