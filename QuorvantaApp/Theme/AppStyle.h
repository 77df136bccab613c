// The application's widget style: Fusion, with radio buttons and check boxes drawn so that they
// read in both appearances. Fusion outlines an indicator in the window colour made darker, which
// vanishes on a dark window, and marks a chosen radio button with a small grey dot; here an
// indicator that is off is a ring in the text colour at kRingOpacity on the field colour, and one
// that is on is filled with the theme's accent and marked in white (a dot, a check mark, or a dash
// for a partly checked box). Disabled, the accent and the ring fade as the palette's disabled texts
// do. Everything else is Fusion's.
//
// Threads: main thread, as every QStyle.
#pragma once

#include <QProxyStyle>

namespace quorvanta::app {

class AppStyle final : public QProxyStyle {
public:
    static constexpr qreal kRingOpacity = 0.6;
    // The faded accent of a disabled indicator that is on.
    static constexpr int kDisabledAlpha = 110;

    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quorvanta::app
