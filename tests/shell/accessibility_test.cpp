// What a screen reader finds in the window (the accessibility tree that AT-SPI exposes):
// every box and log named by the label beside it, buttons by their captions; the window a
// frame without its hidden controls, the link a link, the status line's changes announced.
#include <QAbstractItemView>
#include <QAccessible>
#include <QSet>

#include "access/status_announcer.h"
#include "maker_settings.h"

#include "window_fixture.h"

namespace shell::testing {
namespace {

using kxaccess::StatusAnnouncement;
using kxaccess::StatusHold;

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

TEST_F(WindowTest, TheWindowIsAFrameWithoutItsHiddenControls) {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);  // AT-SPI: frame
    EXPECT_EQ(window->text(QAccessible::Name), form->windowTitle());

    QSet<QString> listed;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(window->indexOfChild(child), i);
        EXPECT_EQ(child->parent()->object(), static_cast<QObject*>(form.get()));
        listed.insert(child->object()->objectName());
    }
    for (const char* hidden : {"btnReceiveData", "BitBtn11", "Label8"}) {
        EXPECT_FALSE(listed.contains(hidden)) << hidden;
        auto* widget = control<QWidget>(*form, hidden);
        EXPECT_EQ(window->indexOfChild(QAccessible::queryAccessibleInterface(widget)), -1);
    }
    for (const char* shown : {"GroupBox1", "BitBtn1", "Edit1", "Memo1", "Memo2", "StatusBar1",
                              "RzURLLabel1", "Label14"})
        EXPECT_TRUE(listed.contains(shown)) << shown;
}

TEST_F(WindowTest, TheMakersLinkIsALinkWhoseActionOpensIt) {
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(ui().RzURLLabel1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), ui().RzURLLabel1->text());
    EXPECT_EQ(link->text(QAccessible::Description), QString::fromUtf8(maker::kWebAddress));
    QAccessibleActionInterface* actions = link->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_FALSE(link->state().traversed);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(desktop.opened, QStringList{QString::fromUtf8(maker::kWebAddress)});
    EXPECT_TRUE(ui().RzURLLabel1->visited());
    EXPECT_TRUE(link->state().traversed);
}

// Qt's list items say "focused" whenever they are their list's current item; a closed list's
// item must not, or a screen reader reports the focus inside a list nobody sees.
TEST_F(WindowTest, AComboBoxListItemIsFocusedOnlyWhileItsListIsOpen) {
    const auto focusedItems = [](QComboBox* box) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box->view());
        QStringList focused;
        for (int i = 0; list && i < list->childCount(); ++i)
            if (list->child(i)->state().focused) focused << list->child(i)->text(QAccessible::Name);
        return focused;
    };
    for (QComboBox* box : {ui().ComboBox1, ui().ComboBox2, ui().ComboBox4}) {
        SCOPED_TRACE(box->objectName().toStdString());
        const QString selected = box->currentText();
        EXPECT_EQ(focusedItems(box), QStringList{});
        box->showPopup();
        EXPECT_EQ(focusedItems(box), QStringList{selected});
        box->hidePopup();
        EXPECT_EQ(focusedItems(box), QStringList{});
        EXPECT_EQ(box->currentText(), selected);
    }
}

TEST_F(WindowTest, StatusChangesAreAnnouncedOnceAsANotificationInTheStatusBar) {
    auto* announcer = ui().StatusBar1->findChild<StatusAnnouncer*>();
    ASSERT_NE(announcer, nullptr);
    QCoreApplication::processEvents();
    // The status bar's changes are its name changes (QStatusBar raises one per message it
    // shows); the announcements are a notification showing. (The events themselves, as a
    // screen reader gets them, are the end-to-end test's: offscreen has no bridge.)
    QStringList changes;
    QStringList said;
    QObject::connect(ui().StatusBar1, &QStatusBar::messageChanged,
                     [&](const QString& t) { changes << t; });
    QObject::connect(announcer, &StatusAnnouncer::announced, [&](const QString& t) { said << t; });

    // A send's per-byte statuses, each repeated: the status line changes once per new text,
    // and the reader hears the text the operator is left with, once.
    for (int i = 0; i < 3; ++i) {
        form->setStatus("Sending Data...");
        form->setStatus("System has Sended 1 Bytes");
        form->setStatus("System has Sended 1 Bytes");
    }
    EXPECT_EQ(changes.size(), 6);
    EXPECT_TRUE(said.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(said, QStringList{"System has Sended 1 Bytes"});

    StatusAnnouncement* shown = announcer->lastAnnouncement();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(shown);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::Notification);
    EXPECT_EQ(notice->text(QAccessible::Name), "System has Sended 1 Bytes");
    EXPECT_EQ(notice->parent()->role(), QAccessible::StatusBar);
    // Orca 43 speaks a notification's labels.
    ASSERT_EQ(notice->childCount(), 1);
    EXPECT_EQ(notice->child(0)->role(), QAccessible::StaticText);
    EXPECT_EQ(notice->child(0)->text(QAccessible::Name), "System has Sended 1 Bytes");

    // Nothing new, nothing said; a failure said again is a new failure, each a new object.
    form->setStatus("System has Sended 1 Bytes");
    QCoreApplication::processEvents();
    EXPECT_EQ(said.size(), 1);
    for (int i = 0; i < 2; ++i) {
        form->setStatus("Connecting...");
        form->setStatus("Open Failed!");
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(said, (QStringList{"System has Sended 1 Bytes", "Open Failed!", "Open Failed!"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui().StatusBar1->findChildren<StatusAnnouncement*>().size(), 1);
}

// A click that sends byte by byte changes the status line once, to the text it ends with; an
// event loop that runs meanwhile (a notice's) shows the latest text at once.
TEST_F(WindowTest, AClickChangesTheStatusLineOnceForAllItsBytes) {
    auto* announcer = ui().StatusBar1->findChild<StatusAnnouncer*>();
    ASSERT_NE(announcer, nullptr);
    QStringList changes;
    QObject::connect(ui().StatusBar1, &QStatusBar::messageChanged,
                     [&](const QString& t) { changes << t; });
    {
        const StatusHold hold(*announcer);
        for (int i = 0; i < 4; ++i) {
            form->setStatus("Sending Data...");
            form->setStatus("System has Sended 1 Bytes");
        }
        EXPECT_TRUE(changes.isEmpty());
        QCoreApplication::processEvents();  // a notice's loop
        EXPECT_EQ(changes, QStringList{"System has Sended 1 Bytes"});
        form->setStatus("Send Failed!");
        form->setStatus("Port is Closed!");
    }
    EXPECT_EQ(changes, (QStringList{"System has Sended 1 Bytes", "Port is Closed!"}));

    // Through the window: a three-byte command with the port closed says its status once.
    changes.clear();
    click(ui().BitBtn1);
    EXPECT_EQ(changes, QStringList{"Port is not Open"});
}

}  // namespace
}  // namespace shell::testing
