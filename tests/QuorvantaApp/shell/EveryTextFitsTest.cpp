// Every window and popover of the application in each of its eight languages, made as the
// application makes them and at the size it gives them: no label, button, check box or list shows
// its text cut off, ended in an ellipsis or wider than itself (TextFit.h). One case for all of
// them, so the languages cost one process.
#include "tests/QuorvantaApp/support/WholeSettingsForm.h"

#include "QuorvantaApp/SearchView/SearchHistoryButton.h"
#include "QuorvantaApp/SearchView/SearchView.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "QuorvantaApp/shell/AuxWindowRegistry.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/OnboardingWindow.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "QuorvantaApp/shell/SearchPanel.h"
#include "QuorvantaApp/Widgets/LangRoot.h"
#include "QuorvantaCore/lang/Lang.h"
#include "tests/QuorvantaApp/support/TextFit.h"
#include "tests/support/TempDir.h"

#include <QLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// What the search window and the other windows show over: two configured drives, one drive just
// plugged in (the new-drive banner) and recent searches.
struct FitWorld {
    explicit FitWorld(const std::string& language) : scope(language) {
        for (const char* folder : {"system", "music", "stick"}) std::filesystem::create_directories(world.dir / folder);
        model = test::makeModel(world, {{"System", (world.dir / "system").string(), true},
                                        {"Music SSD", (world.dir / "music").string(), false}});
        const std::string stick = (world.dir / "stick").string();
        world.drives->list.push_back(Candidate{stick, "Stick", stick, "", false, false});
        model->refreshNewDrives();
        for (const char* text : {"remix ext:flac", "invoice 2024", "dm:thisweek"}) history.record(text);
    }

    test::ModelWorld world;
    quorvanta::test::LanguageScope scope;
    quorvanta::test::TempDir dir;
    SearchHistoryModel history{dir / "search-history.json"};
    std::shared_ptr<AppModel> model;
};

// A window holding `content` as the application's windows hold theirs: at its own size, or at its
// preferred size when it can be resized.
struct ContentWindow {
    ContentWindow(std::unique_ptr<QWidget> content, bool resizable) {
        window.setPalette(Theme::palette(Appearance::light));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content.release());
        if (!resizable) layout->setSizeConstraint(QLayout::SetFixedSize);
        window.adjustSize();
        window.show();
        test::showChanges();
    }
    QWidget window;
};

TEST(EveryText, FitsInEveryWindowAndPopoverInEveryLanguage) {
    std::vector<std::string> cut;
    for (const auto& supported : core::Lang::supported) {
        const std::string code(supported.code);
        const auto check = [&](const std::string& window, const QWidget& root) {
            for (const std::string& problem : test::cutTexts(root)) cut.push_back(code + ", " + window + ": " + problem);
        };

        {
            test::WholeSettingsForm form(code, Appearance::light);
            check("settings", *form.view->widget());
        }

        FitWorld w(code);
        {
            // The panel as the application shows it: the view in its language root.
            platform::MemorySettings settings;
            platform::NotificationCenter notifications;
            QtMainQueue mainQueue;
            auto* root = new LangRoot({core::Lang::shared(), notifications, mainQueue},
                                      [&] { return std::make_unique<SearchView>(*w.model, w.history); });
            SearchPanel panel({settings, notifications}, root);
            panel.showPanel();
            test::showChanges();
            auto* view = dynamic_cast<SearchView*>(root->content());
            ASSERT_NE(view, nullptr);
            check("search panel", *view);
            // Without a query or favourites ("Save this search", disabled), then with the query saved.
            for (const char* query : {"", "size:>100mb ext:mov"}) {
                if (*query) w.history.toggleFavorite(query);
                w.model->setQuery(query);
                w.world.settle(*w.model);
                view->historyButton()->toggle();
                test::showChanges();
                ASSERT_NE(view->historyButton()->popover(), nullptr);
                check(std::string("history popover, query “") + query + "”", *view->historyButton()->popover());
                view->historyButton()->toggle();
                test::showChanges();
            }
        }

        RecordingDesktopServices desktop;
        ScriptedDialogs dialogs;
        const AuxWindowRegistry registry = applicationWindows("https://example.org/syntax", desktop, dialogs);
        const struct {
            AuxWindow window;
            const char* name;
            bool resizable;
        } others[] = {
            {AuxWindow::syntax, "search syntax", false},
            {AuxWindow::chooser, "chooser", false},
            {AuxWindow::duplicates, "duplicate finder", true},
            {AuxWindow::junkReport, "clean-up report", true},
        };
        for (const auto& other : others) {
            ContentWindow shown(registry.content(other.window)->make(AuxWindowContext{*w.model, {}, [] {}}),
                                other.resizable);
            check(other.name, shown.window);
        }

        ContentWindow onboarding(std::make_unique<OnboardingView>(
                                     std::vector<std::string>{"/home/me/Documents", "/home/me/Music"},
                                     OnboardingView::Actions{}),
                                 false);
        check("folder access check", onboarding.window);
    }
    std::string list;
    for (const std::string& problem : cut) list += "\n  " + problem;
    EXPECT_TRUE(cut.empty()) << cut.size() << " texts not shown whole:" << list;
}

}  // namespace
}  // namespace quorvanta::app
