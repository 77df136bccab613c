/*
 * Checks that the theme's dynamic colours resolve to fixed 24-bit values in each appearance, both
 * directly and through the palette built for that appearance. It also checks that each palette's
 * roles are taken from those colours and that appearanceOf gives back the appearance a palette was
 * built for. Text roles must reach a contrast ratio of at least 4.5 on the grounds they are drawn
 * on, and appearanceOf must judge any palette by its Window colour alone.
 */
#include "QuorvantaApp/Theme/Theme.h"

#include "tests/QuorvantaApp/support/Contrast.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvanta::app {
namespace {

// Masks off the alpha byte of the packed value so the cases compare only red, green and blue; an
// opaque 0xFFC23F16 becomes 0xC23F16. Opacity is checked on its own below.
std::uint32_t rgb24(const QColor& colour) { return colour.rgb() & 0xFFFFFF; }

TEST(Theme, SixColoursInBothAppearances) {
    const struct {
        const char* name;
        DynamicColour colour;
        std::uint32_t light;
        std::uint32_t dark;
    } cases[] = {
        {"accent", Theme::accent, 0xC23F16, 0xFF5B2E}, {"fill", Theme::fill, 0xC23F16, 0xC23F16},
        {"base", Theme::base, 0xF5F5F7, 0x1C1E23},     {"bar", Theme::bar, 0xFFFFFF, 0x23262C},
        {"field", Theme::field, 0xEDEDF1, 0x2C2F36},   {"badge", Theme::badge, 0xE6E6EB, 0x30333A},
    };
    for (const auto& c : cases) {
        const QColor light = c.colour.resolved(Appearance::light);
        const QColor dark = c.colour.resolved(Appearance::dark);
        EXPECT_EQ(rgb24(light), c.light) << c.name;
        EXPECT_EQ(rgb24(dark), c.dark) << c.name;
        // Only the light value's alpha is checked; the dark one is compared by its colour bits
        // alone.
        EXPECT_EQ(light.alpha(), 255) << c.name;
        // Resolved through a palette of each appearance, the same values.
        EXPECT_EQ(rgb24(c.colour.in(Theme::palette(Appearance::light))), c.light) << c.name;
        EXPECT_EQ(rgb24(c.colour.in(Theme::palette(Appearance::dark))), c.dark) << c.name;
    }
}

TEST(Theme, PalettesAreBuiltFromTheColours) {
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = Theme::palette(appearance);
        const char* which = appearance == Appearance::dark ? "dark" : "light";
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(palette.color(group, QPalette::Window), Theme::base.resolved(appearance)) << which;
            EXPECT_EQ(palette.color(group, QPalette::Base), Theme::field.resolved(appearance)) << which;
            // Highlight is compared with a fixed value rather than a resolved colour, so it must
            // be the same in both appearances, the value fill has in each.
            EXPECT_EQ(palette.color(group, QPalette::Highlight), Theme::rgb(0xC23F16)) << which;
            EXPECT_EQ(palette.color(group, QPalette::Link), Theme::accent.resolved(appearance)) << which;
        }
        // Round trip: a palette built for an appearance must be recognised as that appearance
        // again.
        EXPECT_EQ(Theme::appearanceOf(palette), appearance) << which;
    }
}

TEST(Theme, TextReadsOnWhatItIsDrawnOn) {
    // Each pair is a foreground role first and the ground it is drawn on second; every pair must
    // reach a ratio of 4.5 in both palettes.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::Link, QPalette::Window},
    };
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = Theme::palette(appearance);
        for (const auto& [text, ground] : pairs)
            EXPECT_GE(test::contrastRatio(palette.color(text), palette.color(ground)), 4.5)
                << (appearance == Appearance::dark ? "dark " : "light ") << text << " on " << ground;
    }
}

TEST(Theme, AppearanceOfAnyPaletteByItsWindowLightness) {
    const struct {
        QColor window;
        Appearance expected;
    } cases[] = {
        {QColor(0, 0, 0), Appearance::dark},
        {QColor(0x35, 0x35, 0x35), Appearance::dark},
        {QColor(0xEF, 0xEF, 0xEF), Appearance::light},
        {QColor(255, 255, 255), Appearance::light},
    };
    for (const auto& c : cases) {
        // A default palette with only Window set, so appearanceOf can decide from nothing else;
        // the two greys, 0x35 and 0xEF, sit between the extremes and fall on either side of its
        // threshold.
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        EXPECT_EQ(Theme::appearanceOf(palette), c.expected) << c.window.name().toStdString();
    }
}

}  // namespace
}  // namespace quorvanta::app
