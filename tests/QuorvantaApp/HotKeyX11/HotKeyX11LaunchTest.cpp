// The built application on the private X server, driven as a user drives it: it comes up with its
// panel, and Ctrl+Shift+Space, the hot key it registered at launch, hides the panel and brings it
// back with an activation request that carries the press's time; its settings carry their title
// once and close on Escape.
#include "tests/QuorvantaApp/HotKeyX11/OtherClient.h"
#include "tests/QuorvantaApp/HotKeyX11/XvfbServer.h"
#include "tests/support/AppRun.h"
#include "tests/support/PollFor.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::app {
namespace {

using test::AppRun;
using test::OtherClient;
using quorvanta::test::pollFor;

const std::filesystem::path kApp = QUORVANTA_APP_PATH;
const std::filesystem::path kCli = QUORVANTA_CLI_PATH;

// Presses keys with xdotool on the X server the test program runs on (DISPLAY).
bool press(const std::string& keys) {
    const auto xdotool = test::programOnPath("xdotool");
    if (xdotool.empty()) {
        ADD_FAILURE() << "xdotool is missing (Debian package xdotool; run scripts/install-deps)";
        return false;
    }
    const auto run = test::runProgram(xdotool, {"key", keys});
    if (run.status != 0) ADD_FAILURE() << "xdotool key " << keys << ": " << run.err;
    return run.status == 0;
}

TEST(HotKeyX11Launch, CtrlShiftSpaceHidesThePanelAndASecondPressShowsItAgain) {
    quorvanta::test::TempDir tree;
    tree.write("notes/plan.txt", "plan");
    tree.write("song.mp3", "not really");
    OtherClient x11;
    x11.watchRoot();

    test::RunOptions options;
    options.env = {{"QT_QPA_PLATFORM", "xcb"}};
    options.unset = {"WAYLAND_DISPLAY"};
    AppRun app(kApp, kCli, nlohmann::json::object(), {"--root", tree.path().string(), "--no-persist"}, options);

    // The panel is the application's one viewable window; it has the keyboard focus once shown.
    xcb_window_t panel = XCB_NONE;
    auto shownWithFocus = [&] {
        const auto windows = x11.viewableWindowsOf(app.pid());
        panel = windows.size() == 1 ? windows[0] : XCB_NONE;
        return panel != XCB_NONE && x11.inputFocus() == panel;
    };
    ASSERT_TRUE(pollFor(shownWithFocus)) << "the panel did not come up with the focus";
    const xcb_window_t launched = panel;
    // The panel is no longer viewable; the names of the application's windows still viewable tell
    // what was left when it is.
    auto hidden = [&] {
        const auto windows = x11.viewableWindowsOf(app.pid());
        return std::find(windows.begin(), windows.end(), launched) == windows.end();
    };
    auto viewableNames = [&] {
        std::string names;
        for (const xcb_window_t window : x11.viewableWindowsOf(app.pid()))
            names += " \"" + x11.windowName(window) + "\"" + (window == launched ? " (the panel)" : "");
        return names;
    };

    const auto activation = x11.atom("_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(press("ctrl+shift+space"));
    ASSERT_TRUE(pollFor(hidden)) << "the hot key did not hide the panel; viewable:" << viewableNames();
    EXPECT_FALSE(x11.nextClientMessage(activation, std::chrono::milliseconds(0)))
        << "hiding asks the window manager for nothing";

    ASSERT_TRUE(press("ctrl+shift+space"));
    ASSERT_TRUE(pollFor(shownWithFocus)) << "a second press did not show the panel again";
    EXPECT_EQ(panel, launched) << "the same panel";
    const auto request = x11.nextClientMessage(activation, std::chrono::seconds(15));
    ASSERT_TRUE(request) << "no activation request for the panel";
    EXPECT_EQ(request->window, panel);
    EXPECT_EQ(request->data.data32[0], 2u) << "source: on the user's behalf";
    EXPECT_NE(request->data.data32[1], 0u) << "the press's X time";

    // A press that the application reads in one go with the focus that came just before it (it was
    // held up; here it is stopped meanwhile) hides the panel: the focus the user saw is the
    // server's, which Qt hears of only after the press. The focus goes elsewhere first, and the
    // application is given a moment to call the panel inactive.
    x11.focus(x11.root());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(app.pid(), SIGSTOP), 0);
    x11.focus(panel);
    const bool pressed = press("ctrl+shift+space");
    ASSERT_EQ(kill(app.pid(), SIGCONT), 0);
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(pollFor(hidden)) << "a press right after the panel took the focus did not hide it; viewable:"
                                 << viewableNames();
    ASSERT_TRUE(press("ctrl+shift+space"));
    ASSERT_TRUE(pollFor(shownWithFocus)) << "the next press did not show the panel again";

    // Ctrl+, opens the settings, titled once (the window system adds no display name to it), and
    // Escape closes them again.
    EXPECT_EQ(x11.windowName(panel), "Quorvanta");
    ASSERT_TRUE(press("ctrl+comma"));
    xcb_window_t settings = XCB_NONE;
    ASSERT_TRUE(pollFor([&] {
        for (const xcb_window_t window : x11.viewableWindowsOf(app.pid()))
            if (window != panel && x11.inputFocus() == window) settings = window;
        return settings != XCB_NONE;
    })) << "the settings did not come up with the focus";
    EXPECT_EQ(x11.windowName(settings), "Quorvanta Settings");
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(pollFor([&] { return x11.viewableWindowsOf(app.pid()).size() == 1; })) << "Escape left the settings open";

    EXPECT_EQ(app.endWith(SIGTERM), 0);
}

}  // namespace
}  // namespace quorvanta::app
