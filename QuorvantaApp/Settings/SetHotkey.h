// Changing the global hot key from the settings window: the combination is checked, stored and
// registered, and when registration fails the previous one is stored and registered again.
//
// setHotkey, in order:
//   1. a combination with a problem is refused with its message (needsModifier, reserved);
//      nothing is stored, nothing is registered, `hotkey` stays;
//   2. otherwise the combination is stored ("hotkeyCode", "hotkeyMods", "hotkeyKey") and the
//      registrar is asked to make the stored combination the hot key;
//   3. registered: `hotkey` becomes the combination and the message is cleared;
//      taken or unsupported: the previous combination is stored again and registered again (its
//      answer ignored), `hotkey` stays, and the message says why: another application holds the
//      shortcut, or the registrar's own reason why this session or keyboard cannot have it (a
//      general one when it gives none).
//
// Threads: main thread (the registrar is the shell's, which grabs on Qt's X11 connection).
#pragma once

#include "QuorvantaApp/HotKey/HotKey.h"
#include "QuorvantaApp/HotKeyRecorder/HotKeyCombo.h"

#include <functional>
#include <string>

namespace quorvanta::platform {
class Settings;
}

namespace quorvanta::app {

// Makes the combination stored now the global hot key and answers how that went.
using HotkeyRegistrar = std::function<HotKeyResult()>;

// What the settings window shows of the hot key: the combination in use and the last refusal
// (empty when the last change went through, and in a new window).
struct HotkeyState {
    HotKeyCombo hotkey;
    std::string message;
};

void setHotkey(const HotKeyCombo& combo, HotkeyState& state, platform::Settings& settings,
               const HotkeyRegistrar& registrar);

}  // namespace quorvanta::app
