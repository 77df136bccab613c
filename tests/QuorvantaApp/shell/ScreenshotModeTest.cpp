// The screenshot mode: its options read as a table; in process, the delegate's mode with the end
// through its seam — the named windows open from the registry and the last fills the slot, a
// missing one ends with status 3 and says which, "--select" focuses the table before the capture,
// "--filter" picks a category or leaves the filter; and the application run offscreen as a user
// runs it, its status and its file.
#include "tests/QuorvantaApp/shell/ShellLaunch.h"

#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/Theme/ColourSchemeSource.h"
#include "QuorvantaApp/shell/AuxWindows.h"
#include "QuorvantaApp/shell/SnapshotRequest.h"
#include "tests/QuorvantaApp/support/CountingSettings.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/PostedEvents.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvanta::test::turnQt;

// ---- the options ----

TEST(ScreenshotModeOptions, ReadAsATable) {
    using W = AuxWindow;
    // One row per command line: `path` empty means no request at all, and the defaults stand for
    // an option that was left out, so a row names only what it changes; `after` is 6 seconds
    // unless given.
    struct Case {
        std::vector<std::string> args;  // after the program
        std::optional<std::string> path;
        double after = 6;
        std::vector<W> windows = {};
        std::optional<std::string> query = {};
        bool select = false;
    };
    // Per the rows: the first `--snapshot` and first `--after` win; an `--after` that is not a
    // whole finite number (abc, inf, nan, 1.5x, or missing) keeps 6; -3 becomes 0; a `--query`
    // without a value leaves none; windows come out as duplicates, chooser, settings whatever
    // their order in the arguments.
    const std::vector<Case> cases = {
        {{"--query", "remix"}, std::nullopt},
        {{"--snapshot"}, std::nullopt},
        {{"--after", "2", "--snapshot"}, std::nullopt},
        {{"--snapshot", "a.png", "--snapshot", "b.png"}, "a.png"},
        {{"--snapshot", "a.png", "--after", "2.5"}, "a.png", 2.5},
        {{"--snapshot", "a.png", "--after", "abc"}, "a.png", 6},
        {{"--snapshot", "a.png", "--after", "inf"}, "a.png", 6},
        {{"--snapshot", "a.png", "--after", "nan"}, "a.png", 6},
        {{"--snapshot", "a.png", "--after", "-3"}, "a.png", 0},
        {{"--snapshot", "a.png", "--after", "1.5x"}, "a.png", 6},
        {{"--snapshot", "a.png", "--after"}, "a.png", 6},
        {{"--snapshot", "a.png", "--after", "0.5", "--after", "9"}, "a.png", 0.5},
        {{"--snapshot", "a.png", "--query", "remix", "--query", "x"}, "a.png", 6, {}, "remix"},
        {{"--snapshot", "a.png", "--query"}, "a.png", 6, {}, std::nullopt},
        {{"--settings", "--snapshot", "s.png", "--dupes", "--chooser"},
         "s.png",
         6,
         {W::duplicates, W::chooser, W::settings}},
        {{"--snapshot", "s.png", "--dupes", "--chooser"}, "s.png", 6, {W::duplicates, W::chooser}},
        {{"--snapshot", "s.png", "--select"}, "s.png", 6, {}, std::nullopt, true},
    };
    // The program name is put in front because `read` skips the first element, as the check after
    // the loop shows: a list starting with `--snapshot` gives no request.
    for (const Case& c : cases) {
        std::vector<std::string> args{"Quorvanta"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const auto request = SnapshotRequest::read(args);
        // Asserted so that a row expecting no request never reaches the dereferences below.
        ASSERT_EQ(request.has_value(), c.path.has_value());
        if (!request) continue;
        EXPECT_EQ(request->path, *c.path);
        EXPECT_DOUBLE_EQ(request->after, c.after);
        EXPECT_EQ(request->windows, c.windows);
        // The slot is the last window in the ordered list, e.g. {duplicates, chooser, settings}
        // gives settings; no windows gives none.
        EXPECT_EQ(request->slot(), c.windows.empty() ? std::nullopt : std::optional<W>(c.windows.back()));
        EXPECT_EQ(request->query, c.query);
        EXPECT_EQ(request->select, c.select);
    }
    // The program path is never an option, and the focus step is never before the start.
    EXPECT_FALSE(SnapshotRequest::read({"--snapshot", "x.png"}));
    // The two checks fix `selectAt` as one second before `after`, floored at 0: 0.5 gives 0 and
    // 2.5 gives 1.5.
    SnapshotRequest soon;
    soon.after = 0.5;
    EXPECT_EQ(soon.selectAt(), 0);
    soon.after = 2.5;
    EXPECT_EQ(soon.selectAt(), 1.5);
}

// ---- in process ----

// A view of one colour and size for each registered window; records what was made and started.
struct TestWindows {
    // Times each window's `make` ran; `hotKeyAnswered` stays empty when no context offered
    // `onHotkey`.
    std::map<AuxWindow, int> made;
    int started = 0;
    std::optional<bool> hotKeyAnswered;

    // Colours that differ per window, so one pixel of the picture tells which window filled the
    // slot; duplicates takes the default blue.
    static QColor colourOf(AuxWindow window) {
        switch (window) {
            case AuxWindow::settings:
                return QColor(200, 40, 40);
            case AuxWindow::chooser:
                return QColor(40, 160, 40);
            default:
                return QColor(40, 40, 200);
        }
    }

    // Only the listed windows are registered, so a test can leave one out to reach the
    // missing-window path. The lambdas capture `this`, so this object must outlive the registry's
    // use.
    std::shared_ptr<const AuxWindowRegistry> registry(const std::vector<AuxWindow>& windows) {
        auto registry = std::make_shared<AuxWindowRegistry>();
        for (const AuxWindow window : windows) {
            AuxWindowContent content;
            content.make = [this, window](const AuxWindowContext& context) {
                ++made[window];
                // Records whether the hot key reported by the context was registered.
                if (context.onHotkey) hotKeyAnswered = context.onHotkey().status == HotKeyStatus::registered;
                auto view = std::make_unique<QWidget>();
                QPalette palette;
                palette.setColor(QPalette::Window, colourOf(window));
                view->setPalette(palette);
                view->setAutoFillBackground(true);
                // This minimum is the 320x240 the chooser's capture takes when sized by its
                // content.
                view->setMinimumSize(320, 240);
                return view;
            };
            // Only the duplicate finder gets an unattended start, which just counts its calls.
            if (window == AuxWindow::duplicates) content.startUnattended = [this](AppModel&) { ++started; };
            registry->add(window, std::move(content));
        }
        return registry;
    }
};

// The delegate launched with `args` after "--snapshot <dir>/shot.png", run until the mode ended.
struct SnapshotLaunch {
    // `launch` is declared last, so `dir`, `shot` and `windows` already exist when its initializer
    // uses them.
    SnapshotLaunch(std::vector<std::string> args, const std::vector<AuxWindow>& registered, double seconds)
        : launch({.windows = windows.registry(registered), .arguments = withSnapshot(std::move(args))}) {
        launch.delegate->launch();
        // `launch()` can end the mode at once, as with a missing window; only otherwise is the
        // fake clock moved by `seconds` and Qt turned until the end is reported.
        if (launch.ends == 0) {
            launch.world.clock.advance(
                std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
            turnQt([&] { return launch.ends > 0; });
        }
    }

    // Puts the program name and `--snapshot <dir>/shot.png` first, so a test passes only its own
    // options.
    std::vector<std::string> withSnapshot(std::vector<std::string> args) {
        args.insert(args.begin(), {"Quorvanta", "--snapshot", shot.string()});
        return args;
    }

    // Member order matters: the temporary folder and the shot path must exist before `launch` is
    // built from them.
    quorvanta::test::TempDir dir;
    fs::path shot = dir / "shot.png";
    TestWindows windows;
    ShellLaunch launch;
};

TEST(ScreenshotModeInProcess, TheLastNamedWindowIsCapturedAndAMissingOneEndsWith3) {
    using W = AuxWindow;
    {
        SCOPED_TRACE("settings");
        SnapshotLaunch run({"--settings", "--after", "1"}, {W::settings}, 1);
        EXPECT_EQ(run.launch.ends, 1);
        EXPECT_EQ(run.launch.endStatus, 0);
        const QImage picture(QString::fromStdString(run.shot.string()));
        // 600x900 although the view only asks for 320x240: the settings capture does not take its
        // content's size.
        EXPECT_EQ(picture.size(), QSize(600, 900));
        EXPECT_EQ(picture.pixelColor(300, 450), TestWindows::colourOf(W::settings));
        EXPECT_EQ(run.windows.hotKeyAnswered, std::optional<bool>(true));
        // Its window is the mode's own, not the one the menus show.
        EXPECT_EQ(run.launch.delegate->windows()->window(W::settings), nullptr);
        // Owner read and write, group and others read only.
        EXPECT_EQ(fs::status(run.shot).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    {
        SCOPED_TRACE("all three: settings over the chooser over the duplicate finder");
        // A 7-second delay is past the duplicate finder's 6-second wait, so it is started once
        // below; settings is still captured, being last in the order.
        SnapshotLaunch run({"--chooser", "--after", "7", "--dupes", "--settings"},
                           {W::settings, W::chooser, W::duplicates}, 7);
        EXPECT_EQ(run.launch.endStatus, 0);
        EXPECT_EQ(run.windows.made, (std::map<W, int>{{W::settings, 1}, {W::chooser, 1}, {W::duplicates, 1}}));
        EXPECT_EQ(run.windows.started, 1);
        const QImage picture(QString::fromStdString(run.shot.string()));
        EXPECT_EQ(picture.size(), QSize(600, 900));
        EXPECT_EQ(picture.pixelColor(300, 450), TestWindows::colourOf(W::settings));
    }
    {
        SCOPED_TRACE("chooser and duplicates: the chooser, sized by its content");
        SnapshotLaunch run({"--dupes", "--chooser", "--after", "0"}, {W::chooser, W::duplicates}, 0);
        EXPECT_EQ(run.launch.endStatus, 0);
        const QImage picture(QString::fromStdString(run.shot.string()));
        // The chooser's picture takes the view's minimum size, and its centre pixel is sampled.
        EXPECT_EQ(picture.size(), QSize(320, 240));
        EXPECT_EQ(picture.pixelColor(160, 120), TestWindows::colourOf(W::chooser));
        EXPECT_EQ(run.windows.started, 0);  // its search waits 6 seconds; the capture came first
    }
    // An empty registry with one window option each time: each must end with status 3 and no file.
    for (const W missing : {W::settings, W::chooser, W::duplicates}) {
        const std::string option(snapshotOptionOf(missing));
        SCOPED_TRACE(option + " without its view");
        // stderr is captured to check that the message names the option and a window.
        testing::internal::CaptureStderr();
        SnapshotLaunch run({"--after", "0", option}, {}, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.launch.ends, 1);
        EXPECT_EQ(run.launch.endStatus, 3);
        EXPECT_NE(said.find(option + ": "), std::string::npos) << said;
        EXPECT_NE(said.find("window"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(run.shot));
        // The folder stays empty, so no temporary file was left either.
        EXPECT_TRUE(fs::is_empty(run.dir.path()));
    }
}

TEST(ScreenshotModeInProcess, SelectFocusesTheTableBeforeTheCapture) {
    quorvanta::test::TempDir dir;
    const fs::path shot = dir / "panel.png";
    ShellLaunch launch(ShellLaunchOptions{
        .arguments = {"Quorvanta", "--select", "--snapshot", shot.string(), "--after", "0.5", "--query", "remix"}});
    launch.delegate->launch();
    // Checked before replacing it: the replacement records, at the moment of focusing, whether the
    // picture already exists.
    ASSERT_NE(launch.model->focusTable, nullptr);  // the results table set it
    std::vector<bool> fileThere;
    launch.model->focusTable = [&] { fileThere.push_back(fs::exists(shot)); };
    EXPECT_EQ(launch.model->query.get(), "remix");
    // 500 ms reaches the 0.5-second capture; `selectAt` is 0 here, so the focus comes before it,
    // giving exactly one `false`.
    launch.world.clock.advance(500ms);
    turnQt([&] { return launch.ends > 0; });
    EXPECT_EQ(fileThere, std::vector<bool>{false});
    EXPECT_EQ(launch.endStatus, 0);
    const QImage picture(QString::fromStdString(shot.string()));
    EXPECT_EQ(picture.size(), QSize(1000, 620));
}

// The desktop without a colour scheme of its own.
struct NoDesktopScheme final : ColourSchemeSource {
    std::optional<std::uint32_t> read() override { return std::nullopt; }
    void watch(std::function<void(std::uint32_t)>) override {}
};

TEST(ScreenshotModeInProcess, FilterAndAppearanceSetTheModelForThisRun) {
    struct Case {
        std::string filter;
        std::string appearance;
        // The filter id expected after launch; for an unknown category "all" is what the model
        // already held.
        std::string expectedFilter;  // "all": left as it was
        Appearance expectedAppearance;
    };
    // "Dark" is not taken for dark, so the stored light stays; an unknown category keeps "all".
    for (const Case& c :
         {Case{"audio", "dark", "audio", Appearance::dark}, Case{"folders", "Dark", "folders", Appearance::light},
          Case{"nosuchcategory", "light", "all", Appearance::light}}) {
        SCOPED_TRACE(c.filter + " " + c.appearance);
        quorvanta::test::TempDir dir;
        test::CountingSettings stored;
        // A stored choice is written first, so the count taken next shows the run never writes it.
        stored.setText(AppearanceSetting::defaultsKey, "light");
        const int writesBefore = stored.writes;
        AppearanceSetting appearance({stored, std::make_unique<NoDesktopScheme>(), Appearance::light});
        // A long delay: the test looks at the model before the capture and ends the run itself.
        ShellLaunch launch(
            ShellLaunchOptions{.arguments = {"Quorvanta", "--filter", c.filter, "--appearance", c.appearance,
                                             "--snapshot", (dir / "f.png").string(), "--after", "30"},
                               .appearance = &appearance});
        // Set beforehand so the case shows a known filter turning browsing-all off and an unknown
        // one leaving it on.
        launch.model->setBrowseAll(true);
        launch.delegate->launch();
        const bool known = c.expectedFilter != "all";
        EXPECT_EQ(launch.model->filter.get().id, c.expectedFilter);
        EXPECT_EQ(launch.model->browseAll.get(), !known);
        EXPECT_EQ(appearance.current(), c.expectedAppearance);
        EXPECT_EQ(stored.writes, writesBefore);  // the stored choice is not touched
        // Nothing ended: the 30-second delay never passes, as the fake clock is not moved.
        EXPECT_EQ(launch.ends, 0);
    }
}

}  // namespace
}  // namespace quorvanta::app::test
