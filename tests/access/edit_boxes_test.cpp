// When an edit box counts as entered, and its hint, on plain widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "access/edit_box_entry.h"
#include "access/edit_box_hints.h"

namespace {

struct Boxes {
    Boxes() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(path);
        layout->addWidget(data);
        path->setText(QStringLiteral("the path, e.g. /A.TXT"));
        data->setText(QStringLiteral("the data"));
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("send"));
    QLineEdit* path = new QLineEdit;
    QLineEdit* data = new QLineEdit;
};

TEST(EditBoxEntry, AFocusFromElsewhereEntersAFocusComingBackDoesNot) {
    Boxes b;
    auto* entry = new kxaccess::EditBoxEntry(b.window, {b.path, b.data});
    QList<QLineEdit*> entered;
    QObject::connect(entry, &kxaccess::EditBoxEntry::entered,
                     [&entered](QLineEdit* box) { entered << box; });
    b.button->setFocus(Qt::TabFocusReason);

    b.path->setFocus(Qt::TabFocusReason);
    b.data->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(entered, (QList<QLineEdit*>{b.path, b.data}));

    // A popup (a context menu) took the focus and gave it back: the operator never left.
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(b.data, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::PopupFocusReason);
    QApplication::sendEvent(b.data, &in);
    EXPECT_EQ(entered.count(), 2);

    // The focus returning to another box than the one that had it is an entry.
    QFocusEvent outAgain(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(b.data, &outAgain);
    QFocusEvent intoOther(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(b.path, &intoOther);
    EXPECT_EQ(entered, (QList<QLineEdit*>{b.path, b.data, b.path}));
}

TEST(EditBoxEntry, ABoxLeftShowsTheStartOfItsText) {
    Boxes b;
    new kxaccess::EditBoxEntry(b.window, {b.path, b.data});
    b.path->setFocus(Qt::TabFocusReason);
    b.path->setText(QString(400, QChar(u'x')));
    b.path->end(false);
    b.button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(b.path->cursorPosition(), 0);
}

TEST(EditBoxHints, AHintIsNoArgumentUntilTheBoxIsEntered) {
    Boxes b;
    kxaccess::EditBoxHints hints({b.path, b.data});
    QLineEdit stranger;
    stranger.setText(QStringLiteral("its own"));

    EXPECT_EQ(hints.operatorText(*b.path), std::nullopt);
    EXPECT_EQ(hints.operatorText(*b.data), std::nullopt);
    EXPECT_EQ(hints.operatorText(stranger), QStringLiteral("its own"));

    // Entered: the hint gives way; emptied, the box holds an empty argument.
    hints.enter(b.path);
    EXPECT_EQ(b.path->text(), QString());
    EXPECT_EQ(hints.operatorText(*b.path), QString());
    b.path->setText(QStringLiteral("/A.TXT"));
    hints.enter(b.path);  // a text of the operator's stays at the next entry
    EXPECT_EQ(hints.operatorText(*b.path), QStringLiteral("/A.TXT"));

    // Text that came in without an entry (dropped in, set by an assistive tool) is theirs.
    b.data->setText(QStringLiteral("dropped"));
    EXPECT_EQ(hints.operatorText(*b.data), QStringLiteral("dropped"));
}

TEST(EditBoxHints, HintsShowGreyAndTypedTextBlackOnWhite) {
    Boxes b;
    kxaccess::EditBoxHints hints({b.path});
    const QPalette hinted = b.path->palette();
    hints.enter(b.path);
    const QPalette typed = b.path->palette();
    EXPECT_NE(hinted.color(QPalette::Text), typed.color(QPalette::Text));
    EXPECT_EQ(typed.color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(typed.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(hinted.color(QPalette::Base), QColor(Qt::white));
}

}  // namespace
