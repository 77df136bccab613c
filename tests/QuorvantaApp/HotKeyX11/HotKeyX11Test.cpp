// The global hot key on a real X server: grabs, key presses from xdotool, a competing client, a
// keyboard remap, and the activation request that carries the press's time.
#include "QuorvantaApp/HotKey/ActiveWindow.h"
#include "QuorvantaApp/HotKey/HotKey.h"
#include "platform/settings/Settings.h"
#include "tests/QuorvantaApp/HotKeyX11/OtherClient.h"
#include "tests/QuorvantaApp/HotKeyX11/X11Application.h"
#include "tests/QuorvantaApp/HotKeyX11/XvfbServer.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/RunProgram.h"

#include <X11/keysym.h>

#include <QtGui/QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using test::OtherClient;
using test::pressKeys;

// These X11 masks let other_ check which grabs the application holds.
constexpr std::uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;  // Alt is Mod1 on Xvfb

// In the application's modifier bits, 768 is 256 (Ctrl) plus 512 (Shift), 2304 is 256 plus 2048
// (Alt), and 4096 alone is Super.
const HotKeyCombo kCtrlShiftSpace{49, 768, "Space"};
const HotKeyCombo kCtrlAltF{3, 2304, "F"};
const HotKeyCombo kSuperSpace{49, 4096, "Space"};

// What the hot key's handler saw. Held by the handler itself, so a handler left registered after
// a test points at nothing that has gone.
struct Presses {
    // Number of times the handler has run.
    int count = 0;
    // X time of the last press; 0 until the first press.
    std::uint32_t lastTime = 0;
};

// SetUp requires that no earlier test left a registration and that the X connection has caught up.
// TearDown unregisters so that this check holds for the next test.
class HotKeyX11 : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(HotKey::isRegistered());
        ASSERT_TRUE(test::catchUp());
    }
    void TearDown() override { HotKey::unregister(); }

    // A handler counting into presses_.
    HotKey::Handler counting() {
        // Captures the shared_ptr by value, so the Presses object lives as long as any handler
        // that holds it.
        return [presses = presses_](std::uint32_t time) {
            ++presses->count;
            presses->lastTime = time;
        };
    }
    int count() const { return presses_->count; }

    std::shared_ptr<Presses> presses_ = std::make_shared<Presses>();
    // A second X client that grabs keys, remaps the keyboard, reads the modifier map and receives
    // client messages.
    OtherClient other_;
};

// Grabs must cover every lock state. The key list toggles each lock on, presses the combo, then
// toggles the same locks off; for {"Num_Lock"} it is {"Num_Lock", "ctrl+shift+space", "Num_Lock"}.
TEST_F(HotKeyX11, OnePressRunsTheHandlerOnceWhateverLocksAreOn) {
    struct Case {
        HotKeyCombo combo;
        std::string keys;  // xdotool's name of the combination
    };
    const Case cases[] = {
        {kCtrlShiftSpace, "ctrl+shift+space"},
        {kCtrlAltF, "ctrl+alt+f"},
        {kSuperSpace, "super+space"},
    };
    // Lock keys toggled on before the press and off after it.
    const std::vector<std::vector<std::string>> locks = {{}, {"Num_Lock"}, {"Caps_Lock"}, {"Num_Lock", "Caps_Lock"}};
    for (const auto& c : cases) {
        ASSERT_EQ(HotKey::registerCombo(c.combo, counting()).status, HotKeyStatus::registered) << c.keys;
        for (const auto& lock : locks) {
            std::vector<std::string> keys = lock;
            keys.push_back(c.keys);
            keys.insert(keys.end(), lock.begin(), lock.end());
            const int before = count();
            const auto timeBefore = presses_->lastTime;
            ASSERT_TRUE(pressKeys(keys));
            EXPECT_EQ(count(), before + 1) << c.keys << " with " << lock.size() << " lock keys on";
            // The time must strictly increase, so each press delivers a fresh X time.
            EXPECT_GT(presses_->lastTime, timeBefore) << "the handler gets the press's X time";
        }
    }
}

// Registering the same combo again must not leave a second grab or handler behind.
TEST_F(HotKeyX11, RegisteringTwiceStillRunsTheHandlerOnce) {
    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::registered);
    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::registered);
    ASSERT_TRUE(pressKeys({"ctrl+shift+space"}));
    EXPECT_EQ(count(), 1);
}

TEST_F(HotKeyX11, CombinationHeldByAnotherClientIsTakenAndLeavesNoVariantGrabbed) {
    // The other client holds one variant; the application's grabs of the others succeed first.
    for (const auto variant : test::kLockVariants) {
        // Each lock variant is held by other_ in turn, so the failure can happen on any one of the
        // application's grabs.
        ASSERT_TRUE(other_.grab(XK_space, static_cast<std::uint16_t>(kCtrlShift | variant)));
        const auto result = HotKey::registerCombo(kCtrlShiftSpace, counting());
        EXPECT_EQ(result.status, HotKeyStatus::taken) << "variant " << variant;
        EXPECT_EQ(result.message, "") << "the settings window words taken itself";
        EXPECT_FALSE(HotKey::isRegistered());
        other_.ungrabAll();
        // other_ drops its own grab and then must be able to grab every variant, so the
        // application released the variants it had already grabbed.
        EXPECT_TRUE(other_.canGrabEveryVariant(XK_space, kCtrlShift)) << "variant " << variant;
    }
}

// After a registration fails, neither the old nor the new combination runs the handler, and the
// old Ctrl+Alt+F grab is free.
TEST_F(HotKeyX11, FailedRegistrationLeavesTheOldCombinationInactive) {
    ASSERT_EQ(HotKey::registerCombo(kCtrlAltF, counting()).status, HotKeyStatus::registered);
    ASSERT_TRUE(other_.grab(XK_space, kCtrlShift));
    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::taken);

    ASSERT_TRUE(pressKeys({"ctrl+alt+f", "ctrl+shift+space"}));
    EXPECT_EQ(count(), 0);
    other_.ungrabAll();
    EXPECT_TRUE(other_.canGrabEveryVariant(XK_f, kCtrlAlt));
}

TEST_F(HotKeyX11, CombinationWithAProblemIsRefusedAndReleasesThePreviousOne) {
    struct Case {
        HotKeyCombo combo;
        xcb_keysym_t keysym;
        std::uint16_t x11;
    };
    const Case cases[] = {
        {{3, 512, "F"}, XK_f, XCB_MOD_MASK_SHIFT},     // Shift alone
        {{3, 0, "F"}, XK_f, 0},                        // no modifier
        {{12, 256, "Q"}, XK_q, XCB_MOD_MASK_CONTROL},  // reserved: Ctrl+Q would close windows everywhere
    };
    for (const auto& c : cases) {
        // A valid registration comes first in each round, so the refusal is seen to drop it.
        ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::registered);
        const auto result = HotKey::registerCombo(c.combo, counting());
        EXPECT_EQ(result.status, HotKeyStatus::unsupported) << c.combo.title();
        EXPECT_EQ(result.message, "") << "the settings window words a problem itself";
        EXPECT_FALSE(HotKey::isRegistered());
        // other_ can grab the refused combination, so the application never grabbed it.
        EXPECT_TRUE(other_.canGrabEveryVariant(c.keysym, c.x11)) << c.combo.title() << " was grabbed";
        EXPECT_TRUE(other_.canGrabEveryVariant(XK_space, kCtrlShift)) << "the previous hot key stayed";
    }
    ASSERT_TRUE(pressKeys({"shift+f", "ctrl+shift+space"}));
    EXPECT_EQ(count(), 0);
}

// A stored Shift+F is refused, so registerFromSettings registers the default Ctrl+Shift+Space.
// other_ failing to grab that combo shows the application holds it, and only the default press
// counts.
TEST_F(HotKeyX11, StoredCombinationWithoutCtrlAltOrSuperGivesTheDefault) {
    platform::MemorySettings settings;
    HotKeyCombo{3, 512, "F"}.save(settings);
    ASSERT_EQ(HotKey::registerFromSettings(settings, counting()).status, HotKeyStatus::registered);

    EXPECT_TRUE(other_.canGrabEveryVariant(XK_f, XCB_MOD_MASK_SHIFT));
    EXPECT_FALSE(other_.grab(XK_space, kCtrlShift)) << "the default is not registered";
    ASSERT_TRUE(pressKeys({"shift+f", "ctrl+shift+space"}));
    EXPECT_EQ(count(), 1);
}

// After unregister the grab is free and presses do nothing; registering again works at once.
TEST_F(HotKeyX11, UnregisterReleasesTheGrabAndKeepsTheHandler) {
    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::registered);
    HotKey::unregister();
    EXPECT_FALSE(HotKey::isRegistered());
    EXPECT_TRUE(other_.canGrabEveryVariant(XK_space, kCtrlShift));
    ASSERT_TRUE(pressKeys({"ctrl+shift+space"}));
    EXPECT_EQ(count(), 0);

    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::registered);
    ASSERT_TRUE(pressKeys({"ctrl+shift+space"}));
    EXPECT_EQ(count(), 1);
}

// Puts a key's symbols back when the test ends.
class KeyMappingGuard {
public:
    // Reads the keycode's symbols at construction and writes them back in the destructor, so they
    // are restored even if an assertion ends the test early.
    KeyMappingGuard(OtherClient& client, xcb_keycode_t keycode)
        : client_(client), keycode_(keycode), keysyms_(client.keysymsOf(keycode)) {}
    ~KeyMappingGuard() { client_.restore(keycode_, keysyms_); }

private:
    OtherClient& client_;
    xcb_keycode_t keycode_;
    std::vector<xcb_keysym_t> keysyms_;
};

// A keycode that types nothing, for moving a key to.
xcb_keycode_t spareKeycode(OtherClient& client) {
    // Scans from 255 down to 9 and returns the first keycode whose symbols are all NoSymbol;
    // returns 0 when none is found.
    for (int keycode = 255; keycode > 8; --keycode) {
        const auto keysyms = client.keysymsOf(static_cast<xcb_keycode_t>(keycode));
        if (std::ranges::all_of(keysyms, [](xcb_keysym_t keysym) { return keysym == XCB_NO_SYMBOL; }))
            return static_cast<xcb_keycode_t>(keycode);
    }
    return 0;
}

TEST_F(HotKeyX11, GrabFollowsTheKeyWhenTheKeyboardIsRemapped) {
    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace, counting()).status, HotKeyStatus::registered);
    const auto spaceKey = other_.keycode(XK_space);
    const auto spare = spareKeycode(other_);
    ASSERT_NE(spare, 0);
    // The guards are made before any remap, and their destructors run in reverse order: the spare
    // keycode first, then Space's old keycode.
    KeyMappingGuard restoreSpace(other_, spaceKey);
    KeyMappingGuard restoreSpare(other_, spare);

    // Space moves to the spare keycode; its old key types nothing.
    other_.remap(spare, XK_space);
    other_.remap(spaceKey, XCB_NO_SYMBOL);
    ASSERT_EQ(other_.keycode(XK_space), spare);
    // Lets the application handle the mapping change before the press.
    ASSERT_TRUE(test::catchUp());
    ASSERT_TRUE(pressKeys({"ctrl+shift+space"}));  // xdotool presses the spare keycode
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(HotKey::isRegistered());
    // Because other_ can grab the old keycode, the application released it when Space moved.
    EXPECT_TRUE(other_.grabKeycode(spaceKey, kCtrlShift)) << "the old keycode is still grabbed";
}

// Loads a keyboard layout with setxkbmap (x11-xkb-utils, which the X server needs for its own
// keymaps); the US layout again when the test ends.
class KeyboardLayout {
public:
    // Each set records in loaded_ whether setxkbmap succeeded, and the destructor switches back to
    // the US layout.
    explicit KeyboardLayout(const std::string& layout) { set(layout); }
    ~KeyboardLayout() { set("us"); }

    bool loaded() const { return loaded_; }

private:
    void set(const std::string& layout) {
        const auto run = test::runProgram(test::programOnPath("setxkbmap"), {layout});
        loaded_ = run.status == 0;
        if (!loaded_) ADD_FAILURE() << "setxkbmap " << layout << ": " << run.err;
    }
    bool loaded_ = false;
};

// A new layout reaches an XKB client such as Qt's connection only through XKB's own events, not
// through the core MappingNotify.
TEST_F(HotKeyX11, GrabFollowsTheKeyToAnotherKeyboardLayout) {
    // Ctrl+Alt+Y uses a letter that moves to another key in the German layout.
    const HotKeyCombo ctrlAltY{16, 2304, "Y"};
    ASSERT_EQ(HotKey::registerCombo(ctrlAltY, counting()).status, HotKeyStatus::registered);
    const auto usY = other_.keycode(XK_y);
    {
        // This scope ends before the second press, so the US layout is back by then. ungrabAll
        // drops the test's own grab of the old Y key before leaving.
        KeyboardLayout german("de");  // Y and Z change places
        ASSERT_TRUE(german.loaded());
        ASSERT_NE(other_.keycode(XK_y), usY);
        ASSERT_TRUE(test::catchUp());
        ASSERT_TRUE(pressKeys({"ctrl+alt+y"}));
        EXPECT_EQ(count(), 1);
        EXPECT_TRUE(other_.grabKeycode(usY, kCtrlAlt)) << "the key Y left is still grabbed";
        other_.ungrabAll();
    }
    ASSERT_TRUE(test::catchUp());
    ASSERT_TRUE(pressKeys({"ctrl+alt+y"}));
    // The second press on the US layout counts, so the grab followed Y back to its old key.
    EXPECT_EQ(count(), 2) << "back on the US layout";
}

// Which modifier holds Super is the server's choice; it is read again when the map changes.
TEST_F(HotKeyX11, SuperIsWhereverTheServerPutsIt) {
    const auto original = other_.modifierMap();
    struct RestoreMap {
        OtherClient& client;
        std::vector<std::vector<xcb_keycode_t>> map;
        ~RestoreMap() { EXPECT_TRUE(client.setModifierMap(map)); }
    } restore{other_, original};
    // The X modifier map rows are Shift, Lock, Control and Mod1 to Mod5, so Mod3 is row 5 and Mod4
    // is row 6.
    constexpr int kMod3 = 5, kMod4 = 6;  // rows of the map
    // Mod3 must be unused, so moving the Super keys there cannot clash with another modifier.
    ASSERT_TRUE(original[kMod3].empty() || std::ranges::all_of(original[kMod3], [](auto k) { return k == 0; }));
    const auto superKeys = original[kMod4];

    ASSERT_EQ(HotKey::registerCombo(kSuperSpace, counting()).status, HotKeyStatus::registered);
    auto moved = original;
    moved[kMod3] = superKeys;
    // Fills the row with zeros instead of emptying it, because every row of the X modifier map
    // holds the same number of keycodes.
    moved[kMod4].assign(superKeys.size(), 0);
    ASSERT_TRUE(other_.setModifierMap(moved));
    ASSERT_TRUE(test::catchUp());
    ASSERT_TRUE(pressKeys({"super+space"}));
    EXPECT_EQ(count(), 1) << "Super on Mod3";
    // other_ can grab every Mod4 variant, so the application moved its grab to Mod3.
    EXPECT_TRUE(other_.canGrabEveryVariant(XK_space, XCB_MOD_MASK_4)) << "Mod4 is still grabbed";

    auto without = original;
    without[kMod4].assign(superKeys.size(), 0);
    ASSERT_TRUE(other_.setModifierMap(without));
    ASSERT_TRUE(test::catchUp());
    // Once no modifier holds Super, the registration is dropped, and registering again is refused
    // with the keyboard message. Keycode 200 gets the same message.
    EXPECT_FALSE(HotKey::isRegistered()) << "no modifier holds Super";
    const auto result = HotKey::registerCombo(kSuperSpace, counting());
    EXPECT_EQ(result.status, HotKeyStatus::unsupported);
    EXPECT_EQ(result.message, "This keyboard cannot type this shortcut. Pick another one.");
    EXPECT_EQ(HotKey::registerCombo({200, 256, "X"}, counting()).message, result.message)
        << "a key code outside the key table";
}

TEST_F(HotKeyX11, WaylandSessionIsUnsupportedAndGrabsNothing) {
    // Even on a working X server, a Wayland session makes registration unsupported, and nothing is
    // grabbed.
    quorvanta::test::EnvOverride wayland("WAYLAND_DISPLAY", "wayland-0");
    const auto result = HotKey::registerCombo(kCtrlShiftSpace, counting());
    EXPECT_EQ(result.status, HotKeyStatus::unsupported);
    EXPECT_EQ(result.message,
              "Global shortcuts are not available in a Wayland session. Start Quorvanta again to open the search.");
    EXPECT_TRUE(other_.canGrabEveryVariant(XK_space, kCtrlShift));
}

TEST_F(HotKeyX11, WindowShownByTheHotKeyIsActivatedWithThePressTime) {
    // other_ acts as the window manager, so it receives the _NET_ACTIVE_WINDOW client message.
    other_.becomeWindowManager();
    QWindow window;
    window.create();
    const auto windowId = static_cast<std::uint32_t>(window.winId());
    auto presses = presses_;
    ASSERT_EQ(HotKey::registerCombo(kCtrlShiftSpace,
                                    [presses, windowId](std::uint32_t time) {
                                        ++presses->count;
                                        presses->lastTime = time;
                                        // The handler asks for activation with the press's own
                                        // time, as an application would when the hot key shows its
                                        // window.
                                        EXPECT_TRUE(requestActiveWindow(windowId, time));
                                    })
                  .status,
              HotKeyStatus::registered);
    ASSERT_TRUE(pressKeys({"ctrl+shift+space"}));
    ASSERT_EQ(count(), 1);

    const auto request = other_.nextClientMessage(other_.atom("_NET_ACTIVE_WINDOW"), std::chrono::seconds(15));
    ASSERT_TRUE(request) << "no activation request reached the window manager";
    EXPECT_EQ(request->window, windowId);
    EXPECT_EQ(request->format, 32);
    EXPECT_EQ(request->data.data32[0], 2u) << "source: on the user's behalf";
    // The request's timestamp equals the time the handler received, which is nonzero.
    EXPECT_EQ(request->data.data32[1], presses_->lastTime);
    EXPECT_NE(presses_->lastTime, 0u);

    // For a window id the server does not know, the request returns false.
    EXPECT_FALSE(requestActiveWindow(0x1fffffff, 1)) << "a window the server does not know";
}

}  // namespace
}  // namespace quorvanta::app
