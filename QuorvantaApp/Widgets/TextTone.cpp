/*
 * Maps a tone to a colour for one palette. The faint tones scale the active window text colour's
 * alpha. Red, green, accent and orange take their DynamicColour's value for that palette.
 */
#include "QuorvantaApp/Widgets/TextTone.h"

namespace quorvanta::app {

QColor TextTones::colour(TextTone tone, const QPalette& palette) {
    QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    switch (tone) {
        case TextTone::primary:
            return text;
        case TextTone::secondary:
            // The alpha is scaled rather than set, so an already translucent text colour gets
            // fainter still: opaque times 0.62 leaves about 158 of 255.
            text.setAlphaF(text.alphaF() * kSecondaryOpacity);
            return text;
        case TextTone::tertiary:
            text.setAlphaF(text.alphaF() * kTertiaryOpacity);
            return text;
        case TextTone::red:
            return red.in(palette);
        case TextTone::green:
            return green.in(palette);
        case TextTone::accent:
            return Theme::accent.in(palette);
        case TextTone::orange:
            return orange.in(palette);
    }
    // Reached only for a value outside the listed enumerators.
    return text;
}

}  // namespace quorvanta::app
