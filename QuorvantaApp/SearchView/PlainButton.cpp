/*
 * Draws a borderless button from an optional glyph followed by an optional line of text inside a
 * kPadding margin. sizeHint, minimumSizeHint and paintEvent lay out the same pieces in the same
 * order (glyph, kGlyphSpacing, text), so a change to one layout must be made in all three.
 * hovered_, set by the enter and leave handlers, together with isDown() and isEnabled(), decides
 * whether paintEvent draws the rounded ground.
 */
#include "QuorvantaApp/SearchView/PlainButton.h"

#include "QuorvantaApp/Widgets/Glyph.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quorvanta::app {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainButton::setGlyph(std::string name) {
    glyph_ = std::move(name);
    // The glyph changes the size hint, so the layout is told; the tone setters only repaint.
    updateGeometry();
    update();
}

void PlainButton::setGlyphTone(TextTone tone) {
    glyphTone_ = tone;
    update();
}

void PlainButton::setTextTone(TextTone tone) {
    textTone_ = tone;
    update();
}

// Rounded up so the hinted width holds the whole text: a fractional advance of 37.2 gives 38.
int PlainButton::textWidth(const QString& text) const { return qCeil(QFontMetricsF(font()).horizontalAdvance(text)); }

QSize PlainButton::sizeHint() const {
    int width = 0;
    if (!glyph_.empty()) width += glyphSide();
    // Spacing is added only between a glyph and a text. With a 16-pixel line, a glyph and a text
    // 38 wide: 16 + 5 + 38 = 59, plus 4 of padding gives 63 by 20.
    if (!text().isEmpty()) width += (width > 0 ? kGlyphSpacing : 0) + textWidth(text());
    return {width + 2 * kPadding, fontMetrics().height() + 2 * kPadding};
}

QSize PlainButton::minimumSizeHint() const {
    // A text may shrink to its ellipsis; the glyph stays whole.
    const int glyph = glyph_.empty() ? 0 : glyphSide();
    const int text = this->text().isEmpty() ? 0 : textWidth(QStringLiteral("…"));
    return {glyph + (glyph && text ? kGlyphSpacing : 0) + text + 2 * kPadding, sizeHint().height()};
}

void PlainButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlainButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    if (isEnabled() && (hovered_ || isDown())) {
        QColor ground = pal.color(QPalette::WindowText);
        // A pressed button shows twice the hover opacity: 0.16 against 0.08.
        ground.setAlphaF(isDown() ? 2 * kHoverOpacity : kHoverOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    int x = inner.left();
    if (!glyph_.empty()) {
        const int side = glyphSide();
        const QRectF box(x, inner.top() + (inner.height() - side) / 2.0, side, side);
        Glyph::paint(painter, box, glyph_, TextTones::colour(isEnabled() ? glyphTone_ : TextTone::tertiary, pal));
        x += side + kGlyphSpacing;
    }
    if (!text().isEmpty()) {
        // QRect::right() is left + width - 1, so the +1 reaches the inner edge.
        const QRect area(x, inner.top(), inner.right() + 1 - x, inner.height());
        painter.setPen(TextTones::colour(isEnabled() ? textTone_ : TextTone::tertiary, pal));
        painter.setFont(font());
        const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

}  // namespace quorvanta::app
