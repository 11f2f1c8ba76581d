// The six edit boxes: placeholders and hints, when a placeholder counts as entered, what a box
// shows while it is left, and how it reads under a dark desktop theme.
#include <QAccessible>
#include <QContextMenuEvent>
#include <QDir>
#include <QStyleFactory>

#include "window_fixture.h"

namespace shell::testing {
namespace {

struct BoxRow {
    const char* name;
    QString placeholder;
    QString hint;
};

const BoxRow kBoxes[] = {
    {"Edit1", "文件路径，如/KESTRONA.TXT", "文件路径，如/KESTRONA.TXT"},
    {"Edit2", "文件路径，如/KESTRONA.TXT", "文件路径，如/KESTRONA.TXT"},
    {"Edit3", "路径如/KESTRONA.TXT或KESTRONA.TXT",
     "文件路径，如/KESTRONA.TXT或者KESTRONA.TXT \n注意要大写，文件名最长8个字节"},
    {"Edit4", "写入数据内容，最多252个字节", "写入数据内容，最多252个字节"},
    {"Edit5", "需要读取数据内容，最多252个字节", "需要读取数据内容，最多252个字节"},
    {"Edit6", "4字节，0xffffffff表示为文件末",
     "4个字节的长度，0xffffffff表示为文件末\n需要将16进制转为十进制"},
};

const QColor kGrey(192, 192, 192);

// The focus events a control receives, as "in"/"out" and the reason.
struct FocusSpy : QObject {
    explicit FocusSpy(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            seen.emplace_back(event->type() == QEvent::FocusIn,
                              static_cast<QFocusEvent*>(event)->reason());
        return false;
    }
    std::vector<std::pair<bool, Qt::FocusReason>> seen;
};

class EditBoxes : public WindowTest {
  protected:
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void deactivateAndReactivate() {
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(form.get());
    }
    // The box's own context menu, closed again without a choice.
    static void contextMenuOn(QLineEdit* box) {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                box->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(box, &event);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        menu->close();
    }
};

TEST_F(EditBoxes, EachShowsItsPlaceholderInGreyAndItsHint) {
    for (const auto& row : kBoxes) {
        SCOPED_TRACE(row.name);
        auto* box = control<QLineEdit>(*form, row.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), row.placeholder);
        EXPECT_EQ(box->palette().color(QPalette::Text), kGrey);
        EXPECT_EQ(box->toolTip(), row.hint);
        // A screen reader reads the hint as the box's description.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Description),
                  row.hint);
    }
}

TEST_F(EditBoxes, APlaceholderIsClearedOnEntryNotWhenTheFocusComesBack) {
    // Entries: a click, Tab, Shift+Tab.
    QTest::mouseClick(ui().Edit1, Qt::LeftButton);
    EXPECT_EQ(ui().Edit1->text(), "");
    EXPECT_EQ(ui().Edit1->palette().color(QPalette::Text), QColor(Qt::black));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit2);
    EXPECT_EQ(ui().Edit2->text(), "");
    ui().BitBtn12->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit6);
    EXPECT_EQ(ui().Edit6->text(), "");

    // The operator types exactly the placeholder into a box and stays there: the window
    // losing and regaining the focus, or a context menu opened and closed, is no entry.
    QLineEdit* edit3 = ui().Edit3;
    QTest::mouseClick(edit3, Qt::LeftButton);
    const QString placeholder = kBoxes[2].placeholder;
    edit3->insert(placeholder);
    {
        FocusSpy spy(edit3);
        deactivateAndReactivate();
        contextMenuOn(edit3);
        using F = std::pair<bool, Qt::FocusReason>;
        EXPECT_EQ(spy.seen, (std::vector<F>{{false, Qt::ActiveWindowFocusReason},
                                            {true, Qt::ActiveWindowFocusReason},
                                            {false, Qt::PopupFocusReason},
                                            {true, Qt::PopupFocusReason}}));
    }
    EXPECT_EQ(QApplication::focusWidget(), edit3);
    EXPECT_EQ(edit3->text(), placeholder);
    // Leaving it and coming back is.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), edit3);
    EXPECT_EQ(edit3->text(), "");

    // A box clicked while the window was inactive gets the focus as the window comes back:
    // that is an entry.
    QApplication::setActiveWindow(nullptr);
    ui().Edit5->setFocus(Qt::MouseFocusReason);
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit5);
    EXPECT_EQ(ui().Edit5->text(), "");
}

TEST_F(EditBoxes, ABoxShowsTheStartOfItsTextWhileItIsLeft) {
    for (const auto& row : kBoxes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(control<QLineEdit>(*form, row.name)->cursorPosition(), 0);
    }
    QLineEdit* edit4 = ui().Edit4;
    QTest::mouseClick(edit4, Qt::LeftButton);
    const QString longText(200, 'x');
    QTest::keyClicks(edit4, longText);
    ASSERT_EQ(edit4->text(), longText);
    // The window losing the focus leaves the caret where the operator typed.
    deactivateAndReactivate();
    EXPECT_EQ(edit4->cursorPosition(), longText.size());
    press(Qt::Key_Tab);
    EXPECT_EQ(edit4->cursorPosition(), 0);
}

// The boxes' colours under a dark theme: Qt's Fusion style with a dark palette. With
// KX_ARTEFACT_DIR set, the window is saved there as window_dark_theme.png.
TEST(EditBoxesUnderADarkTheme, StayWhiteWithGreyPlaceholdersAndBlackTypedText) {
    const QString styleBefore = QApplication::style()->name();
    const QPalette paletteBefore = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(dark);
    {
        WindowHarness window;
        auto& ui = window.ui();
        QTest::mouseClick(ui.Edit1, Qt::LeftButton);
        QTest::keyClicks(ui.Edit1, "/KESTRONA.TXT");
        ui.BitBtn2->setFocus(Qt::TabFocusReason);
        const QImage shot = window.form->grab().toImage();
        if (const QString dir = qEnvironmentVariable("KX_ARTEFACT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("window_dark_theme.png"))));
        }

        auto pixelsIn = [&](QLineEdit* box) {
            const QRect inside = box->geometry().adjusted(3, 3, -3, -3);
            int white = 0, dark = 0, grey = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const int lightness = shot.pixelColor(x, y).lightness();
                    white += lightness > 245;
                    dark += lightness < 80;
                    grey += lightness > 150 && lightness < 215;
                }
            return std::array<int, 3>{white, dark, grey};
        };
        // The window itself is dark.
        EXPECT_LT(shot.pixelColor(4, 330).lightness(), 80);
        // Typed text: black on white. Placeholder: grey on white, nothing black.
        const auto typed = pixelsIn(ui.Edit1);
        EXPECT_GT(typed[0], typed[1] + typed[2]);
        EXPECT_GT(typed[1], 20);
        const auto placeholder = pixelsIn(ui.Edit4);
        EXPECT_GT(placeholder[0], placeholder[1] + placeholder[2]);
        EXPECT_GT(placeholder[2], 20);
        EXPECT_LT(placeholder[1], 5);
    }
    QApplication::setStyle(QStyleFactory::create(styleBefore));
    QApplication::setPalette(paletteBefore);
}

}  // namespace
}  // namespace shell::testing
