/*
 * Adds a second text column to a combo box's drop-down list by wrapping the delegate the list
 * already has. The wrapped delegate paints each item and gives its size; the wrapper then draws
 * the text stored under kPortSummaryRole to the right of the widest item. When the model's rows or
 * data change, the list's minimum width is measured again through the same delegate, so drawing
 * and width follow one calculation.
 */
#include "shell/port_summary_column.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include "shell/port_list.h"

namespace shell {
namespace {

constexpr int kColumnGap = 16;

class PortSummaryDelegate : public QStyledItemDelegate {
  public:
    PortSummaryDelegate(QComboBox& box, QAbstractItemDelegate* inner)
        : QStyledItemDelegate(&box), box_(box), inner_(inner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        inner_->paint(painter, option, index);
        const QString summary = index.data(kPortSummaryRole).toString();
        if (summary.isEmpty()) return;
        QRect column = option.rect;
        // With a widest item of 80 pixels the column starts 96 pixels from the row's left edge.
        column.setLeft(option.rect.left() + summaryColumn(option));
        column.setRight(option.rect.right() - kColumnGap / 2);
        const bool selected = option.state & QStyle::State_Selected;
        QColor colour =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
        // The view uses the same painter for other rows, so pen and font must not leak out of this
        // one.
        painter->save();
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(column, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(summary, Qt::ElideRight, column.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = inner_->sizeHint(option, index);
        const QString summary = index.data(kPortSummaryRole).toString();
        // A widest item of 80 and a summary of 100 pixels ask for 80 + 16 + 100 + 16 = 212;
        // paint() then has 108 for the text, so nothing is elided at that width.
        if (!summary.isEmpty())
            size.setWidth(summaryColumn(option) + option.fontMetrics.horizontalAdvance(summary) +
                          kColumnGap);
        return size;
    }

  private:
    // Where the column starts: past the widest item text, so that the summaries line up.
    int summaryColumn(const QStyleOptionViewItem& option) const {
        int widest = 0;
        for (int row = 0; row < box_.count(); ++row) {
            const QModelIndex index = box_.model()->index(row, box_.modelColumn());
            // Asks inner_ and not this delegate's own sizeHint, which calls back here and would
            // recurse without end.
            widest = std::max(widest, inner_->sizeHint(option, index).width());
        }
        return widest + kColumnGap;
    }

    QComboBox& box_;
    QPointer<QAbstractItemDelegate> inner_;
};

}  // namespace

void showPortSummaries(QComboBox& box) {
    QAbstractItemView* list = box.view();
    // Call once per box: a second call would wrap the wrapper and draw the summary twice.
    // setItemDelegate does not delete the delegate it replaces, which the wrapper goes on using.
    list->setItemDelegate(new PortSummaryDelegate(box, list->itemDelegate()));
    // The list is as wide as the box unless asked for more; the summaries need more.
    auto fit = [&box, list] {
        QStyleOptionViewItem option;
        option.initFrom(list);
        int widest = 0;
        for (int row = 0; row < box.count(); ++row) {
            const QModelIndex index = box.model()->index(row, box.modelColumn());
            widest = std::max(widest, list->itemDelegate()->sizeHint(option, index).width());
        }
        list->setMinimumWidth(widest + list->frameWidth() * 2);
    };
    // These are the model's signals, so they still arrive while showDetectedPorts blocks the box's
    // own. A model given to the box later is not followed.
    QObject::connect(box.model(), &QAbstractItemModel::rowsInserted, list, fit);
    QObject::connect(box.model(), &QAbstractItemModel::rowsRemoved, list, fit);
    QObject::connect(box.model(), &QAbstractItemModel::dataChanged, list, fit);
    fit();
}

}  // namespace shell
