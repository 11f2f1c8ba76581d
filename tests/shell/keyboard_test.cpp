// The window with the keyboard alone, through real key events on whatever has the focus:
// the Tab cycle, Enter on buttons and in boxes, and what typing into the settings boxes leaves.
#include <QKeyEvent>

#include "window_fixture.h"

namespace shell::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Keyboard : public WindowTest {
  protected:
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // The control that has the focus, by name (a combo box for its editor).
    static QString focused() {
        QWidget* w = QApplication::focusWidget();
        while (w && w->objectName().isEmpty()) w = w->parentWidget();
        return w ? w->objectName() : QString();
    }
    // Presses Tab until `name` has the focus; false when a whole round never reaches it.
    static bool tabTo(const QString& name) {
        for (int i = 0; i < 40 && focused() != name; ++i) press(Qt::Key_Tab);
        return focused() == name;
    }
    Bytes wire() { return fakePorts.lastDevice() ? fakePorts.lastDevice()->written() : Bytes{}; }
};

// The keyboard's round with the port closed; btnOpenCom is left out while the port is open.
const QStringList kTabRound = {
    "ComboBox1", "ComboBox2", "btnOpenCom", "BitBtn3", "Memo2", "BitBtn1", "BitBtn2", "BitBtn4",
    "BitBtn5", "BitBtn6", "BitBtn7", "BitBtn8", "BitBtn9", "BitBtn10", "Edit1", "Edit2", "Edit3",
    "Edit4", "Edit5", "Edit6", "BitBtn12", "Memo1", "BitBtn13", "BitBtn14", "BitBtn15", "BitBtn16",
    // Added after the original round, which the keyboard's habits follow.
    "reopenOnReturn"};

TEST_F(Keyboard, TabVisitsEveryControlInOrderBothWaysAndLeavesTheLogsAlone) {
    for (bool portOpen : {false, true}) {
        SCOPED_TRACE(portOpen ? "port open" : "port closed");
        if (portOpen) openPort("COM3");
        ui().Memo1->appendAtEnd("sent");
        ui().Memo2->appendAtEnd("1  2  ");
        QStringList round = kTabRound;
        if (portOpen) round.removeOne("btnOpenCom");
        ui().ComboBox1->setFocus(Qt::OtherFocusReason);

        QStringList forward{focused()};
        for (int i = 0; i < round.size(); ++i) {
            press(Qt::Key_Tab);
            forward << focused();
        }
        EXPECT_EQ(forward.join(' '), (round + QStringList{round.first()}).join(' '));

        QStringList backward{focused()};
        for (int i = 0; i < round.size(); ++i) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            backward << focused();
        }
        QStringList expected{round.first()};
        for (auto it = round.rbegin(); it != round.rend(); ++it) expected << *it;
        EXPECT_EQ(backward.join(' '), expected.join(' '));

        EXPECT_EQ(sendLog(), "sent");
        EXPECT_EQ(receiveLog(), "1  2  ");
        click(ui().BitBtn13);
        click(ui().BitBtn12);
    }
}

TEST_F(Keyboard, EnterPressesTheFocusedButtonOnceAndNothingElse) {
    openPort("COM3");
    ASSERT_EQ(status(), "Receiving Data...");

    ASSERT_TRUE(tabTo("BitBtn1"));
    press(Qt::Key_Return);
    EXPECT_EQ(wire(), (Bytes{0x3A, 0x71, 0x00}));

    ASSERT_TRUE(tabTo("BitBtn10"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(wire(), (Bytes{0x3A, 0x71, 0x00, 0x3A, 0x0A, 0x00}));

    // A held Enter: one press, then the keyboard's repeats.
    ASSERT_TRUE(tabTo("BitBtn4"));
    for (bool repeat : {false, true, true, true}) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(ui().BitBtn4, &held);
    }
    EXPECT_EQ(wire().size(), 9u);

    // A log takes Enter as it always did; the settings boxes' open button is disabled while
    // the port is open.
    const std::size_t before = wire().size();
    for (const char* name : {"Memo1", "ComboBox1", "ComboBox2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tabTo(name));
        press(Qt::Key_Return);
        press(Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(wire().size(), before);
    }
    EXPECT_EQ(ui().ComboBox2->count(), 3);
    EXPECT_EQ(fakePorts.openedNames().size(), 1u);
}

TEST_F(Keyboard, EnterInAnEditBoxSendsItsCommandOnceAndKeepsTheFocus) {
    openPort("COM3");
    struct Case {
        const char* box;
        QString typed;
        Bytes frame;
    };
    const Case cases[] = {
        {"Edit1", "/A.TXT", {0x3A, 0x64, 6, '/', 'A', '.', 'T', 'X', 'T'}},
        {"Edit2", "/B", {0x3A, 0x66, 2, '/', 'B'}},
        {"Edit3", "/C", {0x3A, 0x65, 2, '/', 'C'}},
        {"Edit4", "hi", {0x3A, 0x7C, 3, 2, 'h', 'i'}},
        {"Edit5", "16", {0x3A, 0x7B, 1, 16}},
        {"Edit6", "256", {0x3A, 0x7A, 4, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        ASSERT_TRUE(tabTo(c.box));
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        for (bool keypad : {false, true}) {
            const Bytes before = wire();
            if (keypad) {
                press(Qt::Key_Enter, Qt::KeypadModifier);
            } else {
                for (bool repeat : {false, true, true}) {  // held: one press
                    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(),
                                   repeat);
                    QApplication::sendEvent(QApplication::focusWidget(), &held);
                }
            }
            const Bytes after = wire();
            ASSERT_EQ(after.size(), before.size() + c.frame.size());
            EXPECT_EQ(
                Bytes(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
                c.frame);
            EXPECT_EQ(focused(), c.box);
        }
        // Enter with a modifier is another stroke.
        const std::size_t before = wire().size();
        press(Qt::Key_Return, Qt::ShiftModifier);
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(wire().size(), before);
    }
}

TEST_F(Keyboard, EnterInThePortOrBaudRateBoxOpensThePortWhileItIsClosed) {
    for (QComboBox* box : {ui().ComboBox1, ui().ComboBox2}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setFocus(Qt::TabFocusReason);
        const std::size_t opensBefore = fakePorts.openedNames().size();
        press(Qt::Key_Enter, Qt::KeypadModifier);
        ASSERT_EQ(fakePorts.openedNames().size(), opensBefore + 1);
        EXPECT_EQ(fakePorts.openedNames().back(), "COM3");
        EXPECT_EQ(status(), "Receiving Data...");
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(box));
        press(Qt::Key_Return);  // open: the button is disabled, nothing happens
        EXPECT_EQ(fakePorts.openedNames().size(), opensBefore + 1);
        click(ui().BitBtn3);
    }
}

// A focused log shows the focus in its frame as a focused edit box does, not only by its caret.
TEST_F(Keyboard, AFocusedLogShowsAFocusFrameAsTheEditBoxesDo) {
    const auto frameEdges = [](QWidget* w) {
        const QImage shot = w->grab().toImage();
        QList<QRgb> edge;
        for (int x = 0; x < shot.width(); ++x) edge << shot.pixel(x, 0) << shot.pixel(x, 1);
        for (int y = 0; y < shot.height(); ++y) edge << shot.pixel(0, y) << shot.pixel(1, y);
        return edge;
    };
    // The outline in the style's focus colour (inside it a log shows its text, not more frame).
    const auto topMiddle = [](QWidget* w) {
        const QImage shot = w->grab().toImage();
        return shot.pixel(shot.width() / 2, 0);
    };
    ui().Edit1->setFocus(Qt::TabFocusReason);
    const QRgb focusedBox = topMiddle(ui().Edit1);
    ui().BitBtn1->setFocus(Qt::TabFocusReason);
    const QRgb unfocusedBox = topMiddle(ui().Edit1);
    ASSERT_NE(focusedBox, unfocusedBox);  // the style shows an edit box's focus in its frame

    for (trace::TracePane* log : {ui().Memo1, ui().Memo2}) {
        SCOPED_TRACE(log->objectName().toStdString());
        ui().BitBtn1->setFocus(Qt::TabFocusReason);
        const QList<QRgb> before = frameEdges(log);
        log->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(log->hasFocus());
        EXPECT_NE(frameEdges(log), before);
        EXPECT_EQ(topMiddle(log), focusedBox);
        ui().BitBtn1->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(frameEdges(log), before);  // without the focus, as before
    }
}

TEST_F(Keyboard, TypedSettingsStayAsTypedAndAddNoItem) {
    struct Case {
        QComboBox* box;
        QString typed;
    };
    const Case cases[] = {
        {ui().ComboBox1, "com3"},         {ui().ComboBox1, "c"},
        {ui().ComboBox1, "COM3 "},        {ui().ComboBox1, "COM"},
        {ui().ComboBox1, "/dev/ttyUSB0"}, {ui().ComboBox2, "96"},
        {ui().ComboBox2, "19200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QStringList items = [&] {
            QStringList all;
            for (int i = 0; i < c.box->count(); ++i) all << c.box->itemText(i);
            return all;
        }();
        c.box->setFocus(Qt::TabFocusReason);
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        EXPECT_EQ(c.box->currentText(), c.typed);
        press(Qt::Key_Return);  // opens the port by the port box's text, exactly as typed
        if (c.box == ui().ComboBox1) {
            ASSERT_FALSE(fakePorts.openedNames().empty());
            EXPECT_EQ(fakePorts.openedNames().back(), c.typed.toStdString());
        }
        click(ui().BitBtn3);
        c.box->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);  // leaving the box settles its text
        EXPECT_EQ(c.box->currentText(), c.typed);
        QStringList after;
        for (int i = 0; i < c.box->count(); ++i) after << c.box->itemText(i);
        EXPECT_EQ(after, items);
    }
    // The open takes the port name exactly as typed.
    click(ui().btnOpenCom);
    ASSERT_FALSE(fakePorts.openedNames().empty());
    EXPECT_EQ(fakePorts.openedNames().back(), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace shell::testing
