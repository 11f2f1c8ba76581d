// The screen-reader rules on plain widgets: a window class, a link and a status bar of a test's
// own, so that nothing of a particular window is needed for them.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "access/combo_box_accessible.h"
#include "access/status_announcer.h"
#include "access/window_accessible.h"

namespace {

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow() {
        shown->move(0, 0);
        hidden->move(0, 40);
        hidden->hide();
    }
    QPushButton* shown = new QPushButton(QStringLiteral("shown"), this);
    QPushButton* hidden = new QPushButton(QStringLiteral("hidden"), this);
};

class OtherWindow : public QWidget {
    Q_OBJECT
};

class AddressLabel : public QLabel, public kxaccess::Link {
    Q_OBJECT
  public:
    using QLabel::QLabel;
    QString url() const override { return QStringLiteral("https://example.invalid/"); }
    bool visited() const override { return opens > 0; }
    void open() override { ++opens; }
    int opens = 0;
};

TEST(WindowAccessible, TheWindowIsAFrameListingOnlyTheChildrenItShows) {
    kxaccess::exposeWindowAndLinks<MainWindow>();
    kxaccess::exposeWindowAndLinks<MainWindow>();  // a second call changes nothing
    MainWindow window;
    window.setWindowTitle(QStringLiteral("the tool"));
    auto* popup = new QWidget(&window, Qt::Popup);  // a window of its own, never listed
    window.show();
    popup->show();

    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("the tool"));
    ASSERT_EQ(frame->childCount(), 1);
    EXPECT_EQ(frame->child(0)->object(), static_cast<QObject*>(window.shown));
    EXPECT_EQ(frame->indexOfChild(frame->child(0)), 0);
    EXPECT_EQ(frame->indexOfChild(QAccessible::queryAccessibleInterface(window.hidden)), -1);
    EXPECT_EQ(frame->child(1), nullptr);

    // Another window class is left as Qt exposes it.
    OtherWindow other;
    other.show();
    EXPECT_NE(QAccessible::queryAccessibleInterface(&other)->role(), QAccessible::Window);
}

TEST(WindowAccessible, ALabelThatIsALinkIsALinkWhoseActionOpensIt) {
    kxaccess::exposeWindowAndLinks<MainWindow>();
    AddressLabel link(QStringLiteral("support"));
    QLabel plain(QStringLiteral("plain"));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Link);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("support"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("https://example.invalid/"));
    EXPECT_TRUE(iface->state().linked);
    EXPECT_FALSE(iface->state().traversed);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(link.opens, 1);
    EXPECT_TRUE(iface->state().traversed);

    EXPECT_NE(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::Link);
}

TEST(ComboBoxAccessible, ABoxIsNamedByItsLabelAndItsValueIsItsText) {
    kxaccess::nameComboBoxesByAccessibleName();
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Baud rate"), &window);
    auto* named = new QComboBox(&window);
    auto* buddied = new QComboBox(&window);
    named->setEditable(true);
    named->addItems({QStringLiteral("COM3"), QStringLiteral("COM4")});
    named->setAccessibleName(QStringLiteral("Port"));
    buddied->addItems({QStringLiteral("9600"), QStringLiteral("115200")});
    label->setBuddy(buddied);
    kxaccess::nameComboBoxEditors({named});
    window.show();

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(named);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Port"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("COM3"));
    named->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Port"));
    // The editor is what a reader announces while the box has the focus: named as the box.
    QAccessibleInterface* editor = iface->focusChild();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->object(), static_cast<QObject*>(named->lineEdit()));
    EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("Port"));

    EXPECT_EQ(QAccessible::queryAccessibleInterface(buddied)->text(QAccessible::Name),
              QStringLiteral("Baud rate"));
}

TEST(ComboBoxAccessible, AClosedListHasNoFocusedItem) {
    QComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    box.setCurrentIndex(1);
    kxaccess::dropListFocusWhenClosed({&box});
    box.show();
    const auto focusedItems = [&box] {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box.view());
        QStringList focused;
        for (int i = 0; list && i < list->childCount(); ++i)
            if (list->child(i)->state().focused) focused << list->child(i)->text(QAccessible::Name);
        return focused;
    };
    EXPECT_EQ(focusedItems(), QStringList{});
    box.showPopup();
    EXPECT_EQ(focusedItems(), QStringList{QStringLiteral("b")});
    box.hidePopup();
    EXPECT_EQ(focusedItems(), QStringList{});
    EXPECT_EQ(box.currentText(), QStringLiteral("b"));
}

TEST(StatusAnnouncer, TheLastTextOfAHoldIsShownAndAnnouncedOnceAsANotification) {
    kxaccess::exposeStatusAnnouncements();
    QStatusBar bar;
    bar.show();
    auto* announcer = new kxaccess::StatusAnnouncer(bar);
    QSignalSpy announced(announcer, &kxaccess::StatusAnnouncer::announced);
    {
        const kxaccess::StatusHold hold(*announcer);
        announcer->show(QStringLiteral("Sending..."));
        announcer->show(QStringLiteral("Sent 1"));
        announcer->show(QStringLiteral("Sent 2"));
        EXPECT_EQ(bar.currentMessage(), QString());  // nothing while held
    }
    EXPECT_EQ(bar.currentMessage(), QStringLiteral("Sent 2"));
    EXPECT_EQ(announced.count(), 0);  // the announcement waits for the event loop
    QTest::qWait(50);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("Sent 2"));

    kxaccess::StatusAnnouncement* shown = announcer->lastAnnouncement();
    ASSERT_NE(shown, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(shown);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Sent 2"));

    // The same text again is no change: nothing more to hear.
    announcer->show(QStringLiteral("Sent 2"));
    QTest::qWait(50);
    EXPECT_EQ(announced.count(), 1);
}

}  // namespace

#include "screen_reader_test.moc"
