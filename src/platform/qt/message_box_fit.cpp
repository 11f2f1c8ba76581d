#include "platform/qt/message_box_fit.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace platform {
namespace {

// Besides the caption, a title bar holds the window's icon, its buttons and the frame: room
// for an icon and three buttons, so that the caption shows whole even where the window
// manager ignores the hint that there is only a close button.
constexpr int kTitleBarDecorations = 150;
// Title bars often use a larger, bold font than the window's own.
constexpr double kTitleFontAllowance = 1.25;
// A text never makes the box wider than this share of the screen; beyond it, it wraps.
constexpr double kMostScreenShare = 0.8;

int captionWidth(const QMessageBox& box) {
    QFont font = box.font();
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(box.windowTitle());
    return static_cast<int>(text * kTitleFontAllowance) + kTitleBarDecorations;
}

// A label that Qt would wrap keeps its text on one line, up to `widest`.
void keepOnOneLine(QLabel* label, int widest) {
    if (!label || label->text().isEmpty()) return;
    const bool wrapped = label->wordWrap();
    label->setWordWrap(false);
    const int natural = label->sizeHint().width();
    label->setWordWrap(wrapped);
    label->setMinimumWidth(std::min(natural, widest));
}

}  // namespace

void fitMessageBox(QMessageBox& box) {
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    const int widest =
        box.screen()
            ? static_cast<int>(box.screen()->availableGeometry().width() * kMostScreenShare)
            : 800;
    keepOnOneLine(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), widest);
    keepOnOneLine(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")), widest);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // Across the first row, which the text already holds: no row of its own, no extra height.
    grid->addItem(new QSpacerItem(std::min(captionWidth(box), widest), 0, QSizePolicy::Fixed,
                                  QSizePolicy::Fixed),
                  0, 0, 1, grid->columnCount());
}

}  // namespace platform
