/*
 * Draws the check box itself so its title can wrap. The indicator sits in the first line's box,
 * and the title is laid out with word wrap in the width to its right. heightForWidth, sizeHint and
 * minimumSizeHint all go through titleRect, so a layout that asks for a height by width gets the
 * height of the wrapped title.
 */
#include "QuorvantaApp/Settings/SettingsToggle.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <climits>

namespace quorvanta::app {

namespace {

constexpr int kTitleFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

SettingsToggle::SettingsToggle(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a layout ask for the height that fits a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect SettingsToggle::firstLine(int width) const {
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    return {0, 0, width, std::max(indicator, fontMetrics().height())};
}

int SettingsToggle::titleLeft() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // Measured at the one-line width, so the title's left edge does not depend on the current
    // width.
    option.rect = firstLine(QCheckBox::sizeHint().width());
    return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).left();
}

QRect SettingsToggle::titleRect(int width) const {
    const int left = titleLeft();
    // At least 1, so a width narrower than the indicator still gives a valid rectangle to measure.
    const int textWidth = std::max(1, width - left);
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, textWidth, INT_MAX), kTitleFlags, text());
    // Centres the first text line in the first-line box: an indicator of 20 and a text line of 16
    // put the text (20 - 16) / 2 = 2 pixels down.
    const int top = (firstLine(width).height() - fontMetrics().height()) / 2;
    return {left, top, textWidth, needed.height()};
}

QSize SettingsToggle::sizeHint() const {
    const QSize oneLine = QCheckBox::sizeHint();
    return {oneLine.width(), std::max(oneLine.height(), heightForWidth(oneLine.width()))};
}

QSize SettingsToggle::minimumSizeHint() const {
    // The smaller of the one-line width and the title start plus 160, so a short title never asks
    // for more than it needs.
    const int width = std::min(QCheckBox::sizeHint().width(), titleLeft() + kMinimumTitleWidth);
    return {width, heightForWidth(width)};
}

int SettingsToggle::heightForWidth(int width) const {
    const QRect title = titleRect(width);
    // bottom() is the last pixel row inside the rectangle, hence the +1 to turn it into a height.
    return std::max(firstLine(width).height(), title.bottom() + 1);
}

// The whole widget is clickable, not only the indicator and the style's label area.
bool SettingsToggle::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void SettingsToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = firstLine(width());
    // The indicator is placed in the first line's box, so it stays at the top when the title
    // wraps.
    option.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);

    const QRect title = titleRect(width());
    style()->drawItemText(&painter, title, kTitleFlags, palette(), isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = title.adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

}  // namespace quorvanta::app
