/*
 * Turns a requested hot key into either a registered one or a message. When the registrar refuses,
 * the stored keys are rolled back to the previous combination.
 */
#include "QuorvantaApp/Settings/SetHotkey.h"

#include "QuorvantaCore/lang/Tr.h"
#include "platform/settings/Settings.h"

namespace quorvanta::app {

namespace {

std::string problemMessage(HotKeyCombo::Problem problem) {
    switch (problem) {
        case HotKeyCombo::Problem::needsModifier:
            return core::tr("Include Ctrl, Alt or Super in the shortcut.");
        case HotKeyCombo::Problem::reserved:
            return core::tr("This shortcut is reserved by the desktop or the standard menus. Pick another one.");
    }
    // Reached only for a problem value not handled above, which gives an empty message.
    return {};
}

std::string refusalMessage(const HotKeyResult& result) {
    if (result.status == HotKeyStatus::taken)
        return core::tr("This shortcut is already used by another app. Pick another one.");
    // Any other refusal shows the registrar's own reason when it gave one.
    if (!result.message.empty()) return result.message;
    return core::tr("Global shortcuts are not available in this desktop session.");
}

HotKeyResult ask(const HotkeyRegistrar& registrar) {
    // With no registrar, the answer is unsupported.
    return registrar ? registrar() : HotKeyResult{HotKeyStatus::unsupported, {}};
}

}  // namespace

void setHotkey(const HotKeyCombo& combo, HotkeyState& state, platform::Settings& settings,
               const HotkeyRegistrar& registrar) {
    if (const auto problem = combo.problem()) {
        state.message = problemMessage(*problem);
        return;
    }
    // Kept so the stored keys can be put back if registration fails.
    const HotKeyCombo previous = state.hotkey;
    combo.save(settings);
    const HotKeyResult result = ask(registrar);
    if (result.status == HotKeyStatus::registered) {
        state.hotkey = combo;
        state.message.clear();
        return;
    }
    previous.save(settings);
    // Registers the previous combination again. Its answer is ignored, because the message reports
    // the failed new one.
    ask(registrar);
    state.message = refusalMessage(result);
}

}  // namespace quorvanta::app
