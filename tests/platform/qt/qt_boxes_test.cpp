// The real message boxes, offscreen: how they are sized and decorated, and how far notices
// can nest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "platform/qt/qt_boxes.h"

// Failures show texts as text, not as their UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace platform {
namespace {

QList<QMessageBox*> boxesUp() {
    QList<QMessageBox*> up;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) up << box;
    return up;
}

// Runs `inspect` on the one box up, then closes it.
void whileUp(const std::function<void(QMessageBox&)>& inspect) {
    QTimer::singleShot(0, [inspect] {
        const auto up = boxesUp();
        ASSERT_EQ(up.size(), 1);
        inspect(*up.front());
        up.front()->close();
    });
}

bool onOneLine(const QLabel& label) {
    return label.contentsRect().height() < label.fontMetrics().lineSpacing() * 3 / 2;
}

TEST(QtBoxes, NoticesAreDialogsWideEnoughForTheirCaption) {
    QtBoxes boxes(QStringLiteral("KX620M 串口工具V1.0"));
    whileUp([](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), "Notice");
        EXPECT_EQ(box.windowType(), Qt::Dialog);
        const Qt::WindowFlags flags = box.windowFlags();
        // Without the customise hint, the window manager picks the buttons itself.
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // The caption in a bold title font, beside a window icon and the buttons.
        QFont title = box.font();
        title.setBold(true);
        EXPECT_GE(box.width(), QFontMetrics(title).horizontalAdvance("Notice") + 120);
        const auto* reason = box.findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(onOneLine(*reason));
        // A path or a web address in a notice can be copied, with the mouse or the keyboard.
        const auto* text = box.findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(text, nullptr);
        for (const QLabel* label : {text, reason})
            EXPECT_TRUE(label->textInteractionFlags().testFlags(Qt::TextSelectableByMouse |
                                                                Qt::TextSelectableByKeyboard));
    });
    boxes.notice("Open Failed!", "/dev/ttyS2: No such file or directory");
}

TEST(QtBoxes, ALongOneLineTextStaysOnOneLine) {
    QtBoxes boxes(QStringLiteral("KX620M 串口工具V1.0"));
    const QString support =
        "星河嵌入式科技 技术支持 电话:010-5550-0136 QQ:800012345 "
        "邮箱:support@xinghe-embedded.example";
    whileUp([&](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), "KX620M 串口工具V1.0");
        const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), support);
        EXPECT_TRUE(onOneLine(*label));
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(support));
    });
    boxes.simple(support, QString());
}

// Each notice shown from inside the loop of the one before, as clicks on a usable window
// would: the same text is never stacked, and only so many distinct ones are.
TEST(QtBoxes, NoticesNestOnlySoDeep) {
    QtBoxes boxes(QStringLiteral("title"));
    constexpr int kAttempts = 3 * QtBoxes::kMostNestedNotices;
    int attempts = 0;
    qsizetype mostUp = 0;
    QStringList shownTexts;
    std::function<void()> next = [&] {
        const auto up = boxesUp();
        mostUp = std::max(mostUp, up.size());
        for (auto* box : up)
            if (!shownTexts.contains(box->text())) shownTexts << box->text();
        if (++attempts > kAttempts) {
            for (auto* box : up) box->close();
            return;
        }
        QTimer::singleShot(0, next);
        // Every other attempt repeats the text of the notice before it.
        boxes.notice(QStringLiteral("failure %1").arg(attempts / 2), QString());
    };
    next();
    EXPECT_EQ(attempts, kAttempts + 1);
    EXPECT_EQ(mostUp, QtBoxes::kMostNestedNotices);
    EXPECT_EQ(shownTexts.size(), QtBoxes::kMostNestedNotices);
    EXPECT_TRUE(boxesUp().empty());
}

// Each row: notices put up one inside the loop of the one before, then what is up. A box
// raised for a repeated failure must not name an older reason than the latest one.
TEST(QtBoxes, ANoticeUpIsRaisedOnlyForTheSameTextAndReason) {
    using Notice = std::pair<QString, QString>;
    const Notice missing{"Open Failed!", "/dev/ttyS2: No such file or directory"};
    const Notice busy{"Open Failed!", "/dev/pts/3: in use by process 610 (picocom)"};
    const Notice readFailed{"ReadFile Error!", "/dev/pts/3: Input/output error"};
    const struct {
        const char* what;
        QList<Notice> notices;
        QList<Notice> up;  // in the order they went up
    } cases[] = {
        {"the same failure twice", {missing, missing}, {missing}},
        {"the same text for another reason", {missing, busy}, {missing, busy}},
        {"the first reason again", {missing, busy, missing, busy}, {missing, busy}},
        {"another text for the same port", {busy, readFailed, busy}, {busy, readFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QtBoxes boxes(QStringLiteral("title"));
        QList<Notice> up;
        qsizetype next = 0;
        std::function<void()> step = [&] {
            if (next == c.notices.size()) {
                for (auto* box : boxesUp()) up << Notice(box->text(), box->informativeText());
                for (auto* box : boxesUp()) box->close();
                return;
            }
            const Notice notice = c.notices[next++];
            QTimer::singleShot(0, step);
            boxes.notice(notice.first, notice.second);
        };
        step();
        std::sort(up.begin(), up.end(), [&](const Notice& a, const Notice& b) {
            return c.notices.indexOf(a) < c.notices.indexOf(b);
        });
        EXPECT_EQ(up, c.up);
        EXPECT_TRUE(boxesUp().empty());
    }
}

}  // namespace
}  // namespace platform
