/*
 * Gives the glyphs and short paths of the editors' lists two small widgets. GlyphButton draws
 * nothing of its own and hands its whole rectangle to Glyph::paint, choosing the tone from the
 * pointer and press state. MiddleText measures and elides its text with its own font metrics.
 */
#include "QuorvantaApp/Widgets/GlyphButton.h"

#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaApp/Widgets/TextTone.h"

#include <QPainter>

#include <utility>

namespace quorvanta::app {

GlyphButton::GlyphButton(std::string name, QWidget* parent) : QAbstractButton(parent), name_(std::move(name)) {
    // Tab reaches the button; a mouse click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    // With hover on, entering and leaving the button repaints it, so the tone below follows the
    // pointer.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A square one line of the font high, which Glyph::paint fills edge to edge.
QSize GlyphButton::sizeHint() const { return {fontMetrics().height(), fontMetrics().height()}; }

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextTone tone = underMouse() || isDown() ? TextTone::primary : TextTone::secondary;
    Glyph::paint(painter, QRectF(rect()), name_, TextTones::colour(tone, palette()));
}

MiddleText::MiddleText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize MiddleText::sizeHint() const { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

QSize MiddleText::minimumSizeHint() const {
    // At least the slash and ellipsis stay visible however narrow the layout makes it.
    return {fontMetrics().horizontalAdvance(QStringLiteral("/…")), fontMetrics().height()};
}

void MiddleText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Elided to the current width on each paint, so a resize cuts a different middle out of the
    // same stored text.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
}

}  // namespace quorvanta::app
