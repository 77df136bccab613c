/*
 * Paints each row of the duplicate tree itself with QPainter. It reads isGroupRole to choose
 * between a group's label and a member row, and gives each row a fixed height from its kind and
 * from whether it has a names line. Both painters lay a row out from the right: takeRight cuts
 * fixed or measured columns off the row's right end, and the name gets what is left on the left.
 * paintMember and helpEvent both use markArea, so the tooltip's area and the drawn mark are the
 * same rectangle. Every piece of text goes through drawLine, which keeps it on one line.
 */
#include "QuorvantaApp/Duplicates/DupGroupDelegate.h"

#include "QuorvantaApp/Duplicates/DupGroupModel.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaApp/Widgets/TextTone.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quorvanta::app {

namespace {

constexpr int kPadding = 6;  // left and right inside a row
constexpr int kLineGap = 1;  // between a member's name and its path
// Side of each glyph's square, centred in its area: in a 26-high group row the square's top is (26
// − 14) / 2 = 6 below the row's top.
constexpr int kSymbolSize = 14;

// Draws `text` in `area` on one line, cut with an ellipsis (where `mode` says) when too long.
void drawLine(QPainter& painter, const QRect& area, const QString& text, Qt::Alignment alignment,
              Qt::TextElideMode mode = Qt::ElideRight) {
    // The text is cut to the area's width in pixels, so text wider than its column ends in an
    // ellipsis and does not run into the next column.
    const QString shown = painter.fontMetrics().elidedText(text, mode, area.width());
    // Vertical centring is always added to the caller's horizontal alignment, so a line sits in
    // the middle of whatever height its area has.
    painter.drawText(area, static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// Takes a column `width` wide off the right of `row` (and the spacing before it); gives the column.
QRect takeRight(QRect& row, int width) {
    // Worked example: a row spanning x 0 to 399 with width 90 gives the column 310 to 399. The row
    // then ends at 310 − 8 − 1 = 301, leaving pixels 302 to 309 as the gap. A second call cuts the
    // next column to the left of this one.
    const QRect column(row.right() - width + 1, row.top(), width, row.height());
    row.setRight(column.left() - DupGroupDelegate::kSpacing - 1);
    return column;
}

}  // namespace

// The mark starts kPadding in from the row's left, is 18 wide and takes the row's full height;
// paintMember draws in this rectangle and helpEvent tests against it.
QRect DupGroupDelegate::markArea(const QRect& row) {
    return {row.left() + kPadding, row.top(), kMarkWidth, row.height()};
}

// Width is the sum of the fixed parts, 6·2 + 18 + 190 + 70 + 90 + 4·8 = 412; the name column has
// no width of its own. Height is 26 for a group, 36 for a member and 50 for a member whose names
// line is not empty.
QSize DupGroupDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const bool group = index.data(DupGroupModel::isGroupRole).toBool();
    const int height = group                                                       ? kGroupHeight
                       : index.data(DupGroupModel::namesRole).toString().isEmpty() ? kMemberHeight
                                                                                   : kMemberNamesHeight;
    return {kPadding * 2 + kMarkWidth + kFormatWidth + kSizeWidth + kDateWidth + 4 * kSpacing, height};
}

void DupGroupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The standard background: hover and selection as the style draws them.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // Saved and restored around the row painters, so their fonts, pens and render hints do not
    // carry over into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (index.data(DupGroupModel::isGroupRole).toBool())
        paintGroup(*painter, option, index);
    else
        paintMember(*painter, option, index);
    painter->restore();
}

void DupGroupDelegate::paintGroup(QPainter& painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QColor primary = option.palette.color(QPalette::Text);
    const QColor secondary = TextTones::colour(TextTone::secondary, option.palette);
    QRect row = option.rect.adjusted(kPadding, 0, -kPadding, 0);

    const QRect symbol(row.left(), row.top() + (row.height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    Glyph::paint(painter, symbol, index.data(DupGroupModel::symbolRole).toString().toStdString(), secondary);
    // The name area starts one spacing past the symbol's right edge.
    row.setLeft(symbol.right() + 1 + kSpacing);

    painter.setFont(Fonts::system(kFontSize));
    const QString count = index.data(DupGroupModel::countRole).toString();
    const QString kind = index.data(DupGroupModel::kindRole).toString();
    painter.setPen(secondary);
    const QFontMetricsF metrics(painter.font());
    // Widths are measured in the current font, rounded up and given one extra pixel, so the
    // measured text fits without being elided. The count is cut first and so is rightmost, the
    // kind sits left of it, and the keeper's name takes what remains.
    const QRect countArea = takeRight(row, static_cast<int>(std::ceil(metrics.horizontalAdvance(count))) + 1);
    drawLine(painter, countArea, count, Qt::AlignRight);
    const QRect kindArea = takeRight(row, static_cast<int>(std::ceil(metrics.horizontalAdvance(kind))) + 1);
    drawLine(painter, kindArea, kind, Qt::AlignRight);
    painter.setPen(primary);
    drawLine(painter, row, index.data(Qt::DisplayRole).toString(), Qt::AlignLeft);
}

void DupGroupDelegate::paintMember(QPainter& painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // The keeper flag picks both the mark's glyph and the name's weight.
    const bool keeper = index.data(DupGroupModel::keeperRole).toBool();
    const QColor primary = option.palette.color(QPalette::Text);
    const QColor secondary = TextTones::colour(TextTone::secondary, option.palette);

    const QRect mark = markArea(option.rect);
    const QRect markSymbol(mark.left() + (mark.width() - kSymbolSize) / 2,
                           mark.top() + (mark.height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    if (keeper) {
        Glyph::paint(painter, markSymbol, "checkmark.circle.fill", TextTones::colour(TextTone::green, option.palette));
    } else {
        QColor faint = secondary;
        // Scales the secondary colour's own opacity to 40 %, so a non-keeper's circle is fainter
        // than the other secondary text.
        faint.setAlphaF(faint.alphaF() * 0.4f);
        Glyph::paint(painter, markSymbol, "circle", faint);
    }

    QRect row = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    row.setLeft(mark.right() + 1 + kSpacing);

    painter.setFont(Fonts::system(kFontSize));
    painter.setPen(secondary);
    // The order of the cuts sets the columns from the right: date, then size, then the audio line.
    // File name and path get the rest.
    drawLine(painter, takeRight(row, kDateWidth), index.data(DupGroupModel::dateRole).toString(), Qt::AlignRight);
    painter.setPen(primary);
    drawLine(painter, takeRight(row, kSizeWidth), index.data(DupGroupModel::sizeRole).toString(), Qt::AlignRight);
    painter.setPen(secondary);
    drawLine(painter, takeRight(row, kFormatWidth), index.data(DupGroupModel::formatRole).toString(), Qt::AlignRight);

    const QFont nameFont = Fonts::system(kFontSize, keeper ? QFont::DemiBold : QFont::Normal);
    const QFont pathFont = Fonts::system(kPathFontSize);
    const QString names = index.data(DupGroupModel::namesRole).toString();
    const int nameHeight = QFontMetrics(nameFont).height();
    const int pathHeight = QFontMetrics(pathFont).height();
    // The stack is the name line plus one or two path-sized lines, with a 1-pixel gap above each,
    // centred vertically in the row. Without a names line there is only the path.
    const int linesHeight = nameHeight + (kLineGap + pathHeight) * (names.isEmpty() ? 1 : 2);
    const int top = row.top() + (row.height() - linesHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(primary);
    drawLine(painter, QRect(row.left(), top, row.width(), nameHeight), index.data(Qt::DisplayRole).toString(),
             Qt::AlignLeft);
    painter.setFont(pathFont);
    painter.setPen(secondary);
    const int pathTop = top + nameHeight + kLineGap;
    drawLine(painter, QRect(row.left(), pathTop, row.width(), pathHeight),
             index.data(DupGroupModel::pathRole).toString(), Qt::AlignLeft, Qt::ElideMiddle);
    if (!names.isEmpty())
        drawLine(painter, QRect(row.left(), pathTop + pathHeight + kLineGap, row.width(), pathHeight), names,
                 Qt::AlignLeft, Qt::ElideMiddle);
}

bool DupGroupDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    // Other help events, and tooltips for invalid indexes, are not handled here and return false.
    if (event->type() != QEvent::ToolTip || !index.isValid()) return false;
    // Over a group row or outside the mark, any tooltip already shown is hidden and the event is
    // consumed, so a tooltip appears only over a member's mark.
    if (index.data(DupGroupModel::isGroupRole).toBool() || !markArea(option.rect).contains(event->pos())) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view);
    return true;
}

}  // namespace quorvanta::app
