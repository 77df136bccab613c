// Paints the rows of the duplicate window's group list (DupGroupModel.h), so that no row needs a
// widget of its own. A group's label: its symbol, the keeper's file name, then at the right the
// kind and the count. A member row: the mark (a green filled check for the keeper, a faint circle
// for the others), the file name (semibold for the keeper) over its path (small, faint, cut in the
// middle) and, for a file of several names, a third line naming the others (likewise), then at the
// right the audio line (190 wide), the size (70) and the date (90). The mark's tooltip shows only
// over the mark.
//
// Threads: main thread.
#pragma once

#include <QStyledItemDelegate>

namespace quorvanta::app {

class DupGroupDelegate final : public QStyledItemDelegate {
public:
    static constexpr qreal kFontSize = 12;
    static constexpr qreal kPathFontSize = 10;
    static constexpr int kSpacing = 8;
    static constexpr int kMarkWidth = 18;
    static constexpr int kFormatWidth = 190;
    static constexpr int kSizeWidth = 70;
    static constexpr int kDateWidth = 90;
    static constexpr int kGroupHeight = 26;
    static constexpr int kMemberHeight = 36;
    static constexpr int kMemberNamesHeight = 50;  // with the line of other names

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a member row's mark is drawn within the row's rectangle.
    static QRect markArea(const QRect& row);

private:
    void paintGroup(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintMember(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace quorvanta::app
