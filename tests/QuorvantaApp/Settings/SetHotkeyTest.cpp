// Changing the hot key over a scripted registrar and settings in memory: refusals store and ask
// nothing, a registration that fails puts the previous combination back in the store and
// registers it again, and only a registered one becomes the hot key.
// Before any Qt header: the language object's signals have an emit member, which Qt's keyword macro
// rewrites.
#include "tests/support/LanguageScope.h"

#include "QuorvantaApp/Settings/SetHotkey.h"

#include "platform/settings/Settings.h"
#include "tests/QuorvantaApp/HotKeyRecorder/ComboPrinter.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// Answers from a script, and records the combination stored when each call came.
struct ScriptedRegistrar {
    platform::Settings& settings;
    std::deque<HotKeyResult> answers;
    std::vector<HotKeyCombo> storedAtCall;

    HotkeyRegistrar callback() {
        return [this] {
            storedAtCall.push_back(HotKeyCombo::load(settings));
            const HotKeyResult answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

TEST(SetHotkey, RefusesChecksRegistersAndRestores) {
    quorvanta::test::LanguageScope english("en");
    const HotKeyCombo previous{40, 2048 | 4096, "K"};  // Alt+Super+K
    const HotKeyCombo ctrlAltF{3, 2304, "F"};
    const HotKeyResult registered{HotKeyStatus::registered, {}};
    const HotKeyResult taken{HotKeyStatus::taken, {}};
    const HotKeyResult unsupported{HotKeyStatus::unsupported, {}};
    const HotKeyResult noDisplay{HotKeyStatus::unsupported, "Global shortcuts need an X11 display."};
    const struct {
        std::string what;
        HotKeyCombo combo;
        std::deque<HotKeyResult> answers;
        std::string message;
        std::vector<HotKeyCombo> storedAtCalls;
        HotKeyCombo hotkey;  // and stored afterwards
    } cases[] = {
        {"Shift+A", {0, 512, "A"}, {}, "Include Ctrl, Alt or Super in the shortcut.", {}, previous},
        {"Ctrl+Q",
         {12, 256, "Q"},
         {},
         "This shortcut is reserved by the desktop or the standard menus. Pick another one.",
         {},
         previous},
        {"taken",
         ctrlAltF,
         {taken, registered},
         "This shortcut is already used by another app. Pick another one.",
         {ctrlAltF, previous},
         previous},
        {"unsupported",
         ctrlAltF,
         {unsupported, unsupported},
         "Global shortcuts are not available in this desktop session.",
         {ctrlAltF, previous},
         previous},
        {"unsupported with the registrar's reason",
         ctrlAltF,
         {noDisplay, noDisplay},
         "Global shortcuts need an X11 display.",
         {ctrlAltF, previous},
         previous},
        {"registered", ctrlAltF, {registered}, "", {ctrlAltF}, ctrlAltF},
    };
    for (const auto& c : cases) {
        platform::MemorySettings settings;
        previous.save(settings);
        HotkeyState state{previous, "an earlier refusal"};
        ScriptedRegistrar registrar{settings, c.answers, {}};

        setHotkey(c.combo, state, settings, registrar.callback());

        EXPECT_EQ(state.message, c.message) << c.what;
        EXPECT_EQ(state.hotkey, c.hotkey) << c.what;
        EXPECT_EQ(registrar.storedAtCall, c.storedAtCalls) << c.what;
        EXPECT_TRUE(registrar.answers.empty()) << c.what << ": every scripted answer asked for";
        EXPECT_EQ(settings.integer("hotkeyCode"), c.hotkey.keyCode) << c.what;
        EXPECT_EQ(settings.integer("hotkeyMods"), c.hotkey.modifiers) << c.what;
        EXPECT_EQ(settings.text("hotkeyKey"), c.hotkey.key) << c.what;
    }
}

TEST(SetHotkey, RefusalsAreWordedInTheInterfaceLanguage) {
    quorvanta::test::LanguageScope german("de");
    platform::MemorySettings settings;
    HotkeyState state{HotKeyCombo::defaultCombo(), {}};
    setHotkey({0, 512, "A"}, state, settings, {});
    EXPECT_EQ(state.message, "Nehmen Sie Strg, Alt oder Super in das Tastenkürzel auf.");
    EXPECT_FALSE(settings.integer("hotkeyCode")) << "nothing stored";
}

}  // namespace
}  // namespace quorvanta::app
