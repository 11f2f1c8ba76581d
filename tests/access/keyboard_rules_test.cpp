// The keyboard rules on plain widgets: nothing of a particular window is needed for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "access/box_enter_runs_command.h"
#include "access/enter_presses_button.h"
#include "access/focus_frame.h"

namespace {

// A window of two buttons, an edit box, an editable combo box and a framed text area.
struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&widget);
        for (QWidget* w : std::initializer_list<QWidget*>{first, second, box, combo, area})
            layout->addWidget(w);
        combo->setEditable(true);
        widget.show();
        QApplication::setActiveWindow(&widget);
        (void)QTest::qWaitForWindowExposed(&widget);
    }
    QWidget widget;
    QPushButton* first = new QPushButton(QStringLiteral("first"));
    QPushButton* second = new QPushButton(QStringLiteral("second"));
    QLineEdit* box = new QLineEdit;
    QComboBox* combo = new QComboBox;
    QPlainTextEdit* area = new QPlainTextEdit;
};

void pressEnter(QWidget* target, Qt::Key key = Qt::Key_Return,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &release);
}

TEST(EnterPressesButton, PressesTheFocusedButtonOnceAndLeavesOtherControlsAlone) {
    Window w;
    kxaccess::EnterPressesButton::install(w.widget);
    QSignalSpy first(w.first, &QPushButton::clicked);
    QSignalSpy second(w.second, &QPushButton::clicked);

    w.second->setFocus(Qt::TabFocusReason);
    pressEnter(w.second);
    pressEnter(w.second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(second.count(), 2);
    // A held Enter's repeats, and Enter with another modifier, press nothing.
    pressEnter(w.second, Qt::Key_Return, Qt::NoModifier, /*autoRepeat=*/true);
    pressEnter(w.second, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(second.count(), 2);
    EXPECT_EQ(first.count(), 0);

    w.box->setFocus(Qt::TabFocusReason);
    pressEnter(w.box);
    EXPECT_EQ(first.count() + second.count(), 2);
}

TEST(BoxEnterRunsCommand, EnterInABoxPressesItsButtonAndKeepsTheFocus) {
    Window w;
    kxaccess::BoxEnterRunsCommand::install(*w.box, *w.first);
    kxaccess::BoxEnterRunsCommand::install(*w.combo, *w.second);
    QSignalSpy first(w.first, &QPushButton::clicked);
    QSignalSpy second(w.second, &QPushButton::clicked);

    w.box->setFocus(Qt::TabFocusReason);
    pressEnter(w.box);
    pressEnter(w.box, Qt::Key_Enter, Qt::KeypadModifier);
    pressEnter(w.box, Qt::Key_Return, Qt::NoModifier, /*autoRepeat=*/true);
    EXPECT_EQ(first.count(), 2);
    EXPECT_TRUE(w.box->hasFocus());

    // An editable combo box gets its keys through its editor.
    w.combo->setFocus(Qt::TabFocusReason);
    pressEnter(w.combo->lineEdit());
    EXPECT_EQ(second.count(), 1);
    EXPECT_EQ(w.combo->count(), 0);  // Enter pressed the button, added no item

    // A disabled button is not pressed; the box handles Enter as it would.
    w.first->setEnabled(false);
    w.box->setFocus(Qt::TabFocusReason);
    QSignalSpy returned(w.box, &QLineEdit::returnPressed);
    pressEnter(w.box);
    EXPECT_EQ(first.count(), 2);
    EXPECT_EQ(returned.count(), 1);
}

TEST(FocusFrame, AFramedAreaShowsTheFocusInItsFrameAndOnlyWithIt) {
    Window w;
    kxaccess::FocusFrame::install(*w.area);
    const auto frameEdges = [](QWidget* widget) {
        const QImage shot = widget->grab().toImage();
        QList<QRgb> edge;
        for (int x = 0; x < shot.width(); ++x) edge << shot.pixel(x, 0) << shot.pixel(x, 1);
        for (int y = 0; y < shot.height(); ++y) edge << shot.pixel(0, y) << shot.pixel(1, y);
        return edge;
    };
    w.first->setFocus(Qt::TabFocusReason);
    const QList<QRgb> before = frameEdges(w.area);
    w.area->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w.area->hasFocus());
    EXPECT_NE(frameEdges(w.area), before);
    w.first->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frameEdges(w.area), before);
}

}  // namespace
