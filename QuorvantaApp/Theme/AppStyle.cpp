/*
 * Draws radio buttons and check boxes itself and leaves all other drawing to a Fusion base style.
 * drawPrimitive sends the two indicator primitives to drawRadio and drawCheckBox. Both take their
 * colours from coloursOf and their box from squareOf, and both save and restore the painter, so
 * its pen, brush and hints are unchanged for the caller. Any other element, or a call without an
 * option or a painter, goes to Fusion.
 */
#include "QuorvantaApp/Theme/AppStyle.h"

#include "QuorvantaApp/Theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace quorvanta::app {
namespace {

struct IndicatorColours {
    QColor ground;  // inside an indicator that is off
    QColor ring;    // its outline
    QColor fill;    // inside one that is on
    QColor mark;    // its dot, check mark or dash
};

IndicatorColours coloursOf(const QStyleOption& option) {
    const QPalette& palette = option.palette;
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    IndicatorColours colours;
    colours.ground = palette.color(QPalette::Base);
    colours.ring = palette.color(QPalette::Text);
    // The ring's alpha is multiplied, not replaced, so a text colour that is already translucent
    // becomes fainter still.
    colours.ring.setAlphaF(colours.ring.alphaF() * AppStyle::kRingOpacity);
    colours.fill = Theme::accent.in(palette);
    // While the indicator is pressed, the accent is drawn 15 % darker.
    if (option.state.testFlag(QStyle::State_Sunken)) colours.fill = colours.fill.darker(115);
    colours.mark = palette.color(QPalette::HighlightedText);
    // When disabled, the fill is set to kDisabledAlpha, and the mark's alpha is capped at 200 but
    // never raised.
    if (!enabled) {
        colours.fill.setAlpha(AppStyle::kDisabledAlpha);
        colours.mark.setAlpha(std::min(colours.mark.alpha(), 200));
    }
    return colours;
}

// The indicator's square, half a pixel in, so that a one-pixel ring lies on whole pixels.
QRectF squareOf(const QRect& rect) {
    // The box is the largest square centred in the rect. For 16×20 it is 16 wide at a y offset of
    // 2, and it becomes 15 wide after the half-pixel inset.
    const int side = std::min(rect.width(), rect.height());
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    return QRectF(square).adjusted(0.5, 0.5, -0.5, -0.5);
}

void drawRadio(const QStyleOption& option, QPainter& painter) {
    const IndicatorColours colours = coloursOf(option);
    const QRectF box = squareOf(option.rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_On)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.fill);
        painter.drawEllipse(box);
        // The dot's diameter is 36 % of the box width, so a 15-pixel box gets a 5.4-pixel dot.
        const qreal dot = box.width() * 0.36;
        painter.setBrush(colours.mark);
        painter.drawEllipse(box.center(), dot / 2, dot / 2);
    } else {
        painter.setPen(QPen(colours.ring, 1));
        painter.setBrush(colours.ground);
        painter.drawEllipse(box);
    }
    painter.restore();
}

void drawCheckBox(const QStyleOption& option, QPainter& painter) {
    const IndicatorColours colours = coloursOf(option);
    const QRectF box = squareOf(option.rect);
    // The corner radius is a fifth of the width, but never less than 2.
    const qreal radius = std::max(2.0, box.width() / 5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = option.state.testFlag(QStyle::State_On);
    // The partly checked state counts as on for the fill, and draws a dash instead of a check
    // mark.
    const bool partly = option.state.testFlag(QStyle::State_NoChange);
    if (on || partly) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.fill);
        painter.drawRoundedRect(box, radius, radius);
        // The stroke width is a 7.5th of the box width, at least 1.5, so a 15-pixel box gets a
        // 2-pixel stroke.
        QPen pen(colours.mark, std::max(1.5, box.width() / 7.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal x = box.x();
        const qreal y = box.y();
        const qreal w = box.width();
        if (partly) {
            painter.drawLine(QPointF(x + w * 0.28, y + w * 0.5), QPointF(x + w * 0.72, y + w * 0.5));
        } else {
            QPainterPath check;
            // The check mark's three points are fractions of the box width, so the mark scales
            // with the box.
            check.moveTo(x + w * 0.26, y + w * 0.52);
            check.lineTo(x + w * 0.43, y + w * 0.69);
            check.lineTo(x + w * 0.75, y + w * 0.33);
            painter.drawPath(check);
        }
    } else {
        painter.setPen(QPen(colours.ring, 1));
        painter.setBrush(colours.ground);
        painter.drawRoundedRect(box, radius, radius);
    }
    painter.restore();
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style it is given.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // Without an option or a painter there is nothing to draw from, so Fusion receives the call
    // unchanged.
    if (option && painter) {
        switch (element) {
            case PE_IndicatorRadioButton:
                drawRadio(*option, *painter);
                return;
            case PE_IndicatorCheckBox:
                drawCheckBox(*option, *painter);
                return;
            default:
                break;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace quorvanta::app
