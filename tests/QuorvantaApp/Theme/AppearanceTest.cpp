/*
 * These tests check how AppearanceSetting picks light or dark. A stored choice comes first. Next
 * is the desktop's colour scheme from a ColourSchemeSource, then the platform palette, and light
 * if none of them answers. Applying the choice sets the application palette, so Theme colours, new
 * widgets and already shown widgets all follow it. FakeDesktop replaces the real desktop source,
 * so a test can fix what read() answers and fire change announcements synchronously.
 * overrideForThisRun sets the appearance without writing the settings, and a later applyStored
 * does not undo it.
 */
#include "QuorvantaApp/Theme/AppearanceSetting.h"

#include "QuorvantaApp/Theme/Theme.h"
#include "tests/QuorvantaApp/Theme/BasePainted.h"
#include "tests/QuorvantaApp/support/CountingSettings.h"
#include "tests/support/qt/PostedEvents.h"

#include <QApplication>
#include <QPainter>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvanta::app {
namespace {

// rgb() includes the alpha byte. Masking it off lets the result be compared with 0xRRGGBB
// constants.
std::uint32_t hex(const QColor& colour) { return colour.rgb() & 0xFFFFFF; }

// The desktop as a test sets it: what read() answers, and announcements on demand.
class FakeDesktop final : public ColourSchemeSource {
public:
    // A nullopt scheme stands for a desktop that gives no answer, as when there is no portal.
    explicit FakeDesktop(std::optional<std::uint32_t> scheme) : scheme_(scheme) {}

    std::optional<std::uint32_t> read() override { return scheme_; }
    // Only the latest callback is kept, so a second watch replaces the first.
    void watch(std::function<void(std::uint32_t)> changed) override { changed_ = std::move(changed); }

    void announce(std::uint32_t scheme) {
        // The scheme is stored before the callback runs, so a read() made from inside the callback
        // already sees the new value.
        scheme_ = scheme;
        if (changed_) changed_(scheme);
    }

private:
    std::optional<std::uint32_t> scheme_;
    std::function<void(std::uint32_t)> changed_;
};

// A setting over a fake desktop; `desktop` stays usable for announcements.
struct AppearanceHarness {
    test::CountingSettings settings;
    // This is a non-owning pointer. The FakeDesktop is owned by `setting`, so this pointer is
    // valid only while `setting` lives.
    FakeDesktop* desktop = nullptr;
    // Declared after `settings`, so `settings` is built first and destroyed last, around the
    // setting that uses it.
    std::unique_ptr<AppearanceSetting> setting;

    AppearanceHarness(std::optional<std::string> stored, std::optional<std::uint32_t> scheme,
            std::optional<Appearance> platformPalette = Appearance::light) {
        // A nullopt `stored` leaves the key unset, which the setting treats as nothing stored.
        if (stored) settings.setText(AppearanceSetting::defaultsKey, *stored);
        auto fake = std::make_unique<FakeDesktop>(scheme);
        desktop = fake.get();
        setting =
            std::make_unique<AppearanceSetting>(AppearanceSetting::Setup{settings, std::move(fake), platformPalette});
    }
};

constexpr std::uint32_t kNoPreference = 0;
constexpr std::uint32_t kDark = 1;
constexpr std::uint32_t kLight = 2;

// Only exactly "light" or "dark" counts as a stored choice. "system", "auto", "" and "Dark" (the
// case matters) fall through to the desktop. Any desktop answer, including no preference or an
// unknown value such as 7, decides by itself: only kDark gives dark. The platform palette matters
// only when the desktop gives no answer, and light is the last fallback.
TEST(Appearance, StoredChoiceOverDesktopOverPlatformPalette) {
    const struct {
        std::optional<std::string_view> stored;
        std::optional<std::uint32_t> scheme;
        std::optional<Appearance> platform;
        Appearance expected;
    } cases[] = {
        {std::nullopt, kDark, Appearance::light, Appearance::dark},
        {std::nullopt, kLight, Appearance::dark, Appearance::light},
        {std::nullopt, kNoPreference, Appearance::dark, Appearance::light},
        {std::nullopt, 7, Appearance::dark, Appearance::light},  // a value the portal may add later
        {"light", kDark, Appearance::dark, Appearance::light},
        {"dark", kLight, Appearance::light, Appearance::dark},
        {"system", kDark, Appearance::light, Appearance::dark},
        {"auto", kDark, Appearance::light, Appearance::dark},
        {"Dark", kLight, Appearance::light, Appearance::light},
        {"", kDark, Appearance::light, Appearance::dark},
        {std::nullopt, std::nullopt, Appearance::dark, Appearance::dark},
        {"auto", std::nullopt, Appearance::light, Appearance::light},
        {std::nullopt, std::nullopt, std::nullopt, Appearance::light},
        {"dark", std::nullopt, std::nullopt, Appearance::dark},
    };
    // The stored value and the scheme are streamed as context, with "(none)" for a missing one.
    for (const auto& c : cases)
        EXPECT_EQ(AppearanceSetting::resolve(c.stored, c.scheme, c.platform), c.expected)
            << std::string(c.stored.value_or("(none)")) << " / " << (c.scheme ? std::to_string(*c.scheme) : "(none)");
}

TEST(Appearance, DarkDesktopWithNothingStoredPaintsTheDarkValues) {
    AppearanceHarness harness(std::nullopt, kDark);
    harness.setting->applyStored();
    EXPECT_EQ(harness.setting->current(), Appearance::dark);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(hex(Theme::accent.in(palette)), 0xFF5B2Eu);
    EXPECT_EQ(hex(Theme::base.in(palette)), 0x1C1E23u);
    EXPECT_EQ(hex(palette.color(QPalette::Window)), 0x1C1E23u);
    // A widget created after applying the choice starts with the new palette.
    EXPECT_EQ(hex(QWidget().palette().color(QPalette::Window)), 0x1C1E23u) << "a new widget takes the palette";
    // Tooltips get their own palette, which differs from the window colour checked above.
    EXPECT_EQ(hex(QToolTip::palette().color(QPalette::ToolTipBase)), 0x23262Cu) << "tooltips keep their own palette";
}

// A stored "light" beats a dark desktop for every Theme colour, not just the base.
TEST(Appearance, LightChoiceUnderADarkDesktopPaintsEveryLightValue) {
    AppearanceHarness harness("light", kDark);
    harness.setting->applyStored();
    const QPalette palette = QApplication::palette();
    for (const auto& colour : {Theme::accent, Theme::fill, Theme::base, Theme::bar, Theme::field, Theme::badge})
        EXPECT_EQ(hex(colour.in(palette)), colour.light);
}

// With no desktop answer, both the setting and the palette it applies follow the platform palette.
// appearanceOf reads the appearance back from the palette.
TEST(Appearance, WithoutAPortalThePlatformPaletteDecides) {
    for (const auto platform : {Appearance::dark, Appearance::light}) {
        AppearanceHarness harness(std::nullopt, std::nullopt, platform);
        harness.setting->applyStored();
        EXPECT_EQ(harness.setting->current(), platform);
        EXPECT_EQ(Theme::appearanceOf(QApplication::palette()), platform);
    }
}

// What the widget shows once the event loop has come round (Qt posts the palette change to
// top-level widgets).
std::uint32_t grabbedPixel(QWidget& widget) {
    // Posted events are run first because the palette change reaches top-level widgets only as a
    // posted event; grabbing earlier would show the old colour.
    quorvanta::test::runPostedEvents();
    return widget.grab().toImage().pixel(5, 5) & 0xFFFFFF;
}

// A desktop announcement repaints a shown widget only while nothing is stored. After "light" is
// stored and applied, a dark announcement leaves the widget light.
TEST(Appearance, DesktopChangeRepaintsAShownWidgetWhileTheChoiceFollowsIt) {
    AppearanceHarness harness(std::nullopt, kLight);
    harness.setting->applyStored();
    test::BasePainted widget;
    widget.resize(40, 30);
    widget.show();
    EXPECT_EQ(grabbedPixel(widget), 0xF5F5F7u);

    harness.desktop->announce(kDark);
    EXPECT_EQ(harness.setting->current(), Appearance::dark);
    EXPECT_EQ(grabbedPixel(widget), 0x1C1E23u);

    // No preference falls back to light, not to the dark that was last announced.
    harness.desktop->announce(kNoPreference);
    EXPECT_EQ(grabbedPixel(widget), 0xF5F5F7u);

    harness.settings.setText(AppearanceSetting::defaultsKey, "light");
    harness.setting->applyStored();
    harness.desktop->announce(kDark);
    EXPECT_EQ(grabbedPixel(widget), 0xF5F5F7u) << "a stored choice does not follow the desktop";
}

TEST(Appearance, OverrideForOneRunIsNeverStored) {
    const struct {
        const char* value;
        Appearance expected;
    } cases[] = {{"dark", Appearance::dark}, {"light", Appearance::light}, {"auto", Appearance::light}};
    // Under a dark desktop, the override "auto" still ends as light here.
    for (const auto& c : cases) {
        AppearanceHarness harness(std::nullopt, kDark);
        const int writesBefore = harness.settings.writes;
        harness.setting->overrideForThisRun(c.value);
        EXPECT_EQ(harness.setting->current(), c.expected) << c.value;
        EXPECT_EQ(harness.settings.writes, writesBefore) << c.value << ": the setting was written";
        // The settings window changing the stored value in this run does not undo the override.
        harness.settings.setText(AppearanceSetting::defaultsKey, c.expected == Appearance::dark ? "light" : "dark");
        harness.setting->applyStored();
        EXPECT_EQ(harness.setting->current(), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace quorvanta::app
