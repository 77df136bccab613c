// A delegate with windows over the serving world's two trees, made in the test's process: its own
// settings store (the panel's frame, the hot key), notification counting, history, alerts and no
// tray, the hot key's registration handed to the test, and the windows' contents it gives.
#pragma once

#include "tests/QuorvantaApp/model/entry/ServingTestSupport.h"

#include "QuorvantaApp/HotKey/HotKey.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "QuorvantaApp/shell/AppDelegate.h"
#include "QuorvantaApp/shell/AppMenus.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "QuorvantaApp/shell/Updates.h"
#include "platform/notify/NotificationNames.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::app::test {

// The item of `menu` titled `title`; null when it has none.
inline QAction* menuItem(QMenu* menu, const std::string& title) {
    for (QAction* action : menu->actions())
        if (action->text().toStdString() == title) return action;
    return nullptr;
}

// Stands in for HotKey::registerCombo: records each combination, keeps the last handler and answers
// with `answer`.
struct RecordingHotKey {
    std::vector<HotKeyCombo> combos;
    HotKey::Handler handler;
    HotKeyStatus answer = HotKeyStatus::registered;

    std::function<HotKeyResult(const HotKeyCombo&, HotKey::Handler)> registrar() {
        return [this](const HotKeyCombo& combo, HotKey::Handler pressed) {
            combos.push_back(combo);
            handler = std::move(pressed);
            return HotKeyResult{answer, {}};
        };
    }
};

struct ShellLaunchOptions {
    // The sources are configured: indexing starts at launch, else the chooser is asked for.
    bool configured = true;
    // The volumes are given on the command line (--root): the serving world's alpha tree.
    bool forced = false;
    // The desktop shows tray icons.
    bool tray = false;
    std::shared_ptr<const AuxWindowRegistry> windows = {};
    // The command line the delegate reads, the program first.
    std::vector<std::string> arguments = {};
    // The appearance the launch applies; none leaves it as it is.
    AppearanceSetting* appearance = nullptr;
    // The desktop the Help items open their links through; null: the delegate's own.
    DesktopServices* desktop = nullptr;
    std::string supportAddress = {};
    std::string supportPage = {};
    // Where the launch's folder-access check opens the sources' folders; null: the real file system.
    platform::FileSystem* files = nullptr;
    // The settings file whose moving aside the delegate tells; null: none.
    platform::FileSettings* settingsFile = nullptr;
};

struct ShellLaunch {
    // Runs each task at once, so the test counts the notifications as they are posted.
    struct InlineExecutor final : platform::Executor {
        void post(platform::Task task) override { task(); }
    };

    using Options = ShellLaunchOptions;

    explicit ShellLaunch(Options options = {}) {
        world.settings.setBoolean(LocalAPIHost::kLocalAPIKey, false);
        world.prefs.setConfigured(options.configured);
        model =
            AppModel::create(options.forced ? std::vector<std::string>{world.alpha.root()} : std::vector<std::string>{},
                             true, world.lifeDeps(queue));
        focusRequests =
            notifications.observe(platform::notification_names::kFocusSearch, inline_, [this] { ++focusPosts; });
        AppDelegate::Shell shell{settings, notifications, core::Lang::shared(), history,
                                 dialogs,  updates,       options.appearance,   [tray = options.tray] { return tray; }};
        shell.registerHotKey = hotKey.registrar();
        shell.windows = std::move(options.windows);
        shell.desktop = options.desktop;
        shell.supportAddress = std::move(options.supportAddress);
        shell.supportPage = std::move(options.supportPage);
        shell.settingsFile = options.settingsFile;
        ProcessEnd end;
        end.exit = [this](int status) {
            ++ends;
            endStatus = status;
        };
        AppDelegate::Setup setup{model, world.host, world.prefs, queue, end, options.forced, std::move(shell)};
        setup.arguments = std::move(options.arguments);
        setup.files = options.files;
        delegate = std::make_unique<AppDelegate>(std::move(setup));
        QObject::connect(delegate.get(), &AppDelegate::sourceChooserRequested, [this] { ++chooserAsked; });
    }
    ~ShellLaunch() {
        delegate.reset();
        model->windDown(5s);
    }

    // The item titled `title` of the menu bar's menu at `menu`, or of the status menu.
    QAction* barItem(int menu, const std::string& title) const {
        return menuItem(delegate->menus()->mainMenu()->actions()[menu]->menu(), title);
    }
    QAction* statusItem(const std::string& title) const { return menuItem(delegate->menus()->statusMenu(), title); }

    quorvanta::test::LanguageScope language{"en"};
    ServingWorld world;
    QtMainQueue queue{world.clock};
    std::shared_ptr<AppModel> model;
    InlineExecutor inline_;
    platform::MemorySettings settings;
    // The language object posts its change on the standard centre, as the application's pieces do.
    platform::NotificationCenter& notifications = platform::NotificationCenter::standard();
    quorvanta::test::TempDir dir;
    SearchHistoryModel history{dir / "search-history.json"};
    ScriptedDialogs dialogs;
    Updates updates{dialogs};
    RecordingHotKey hotKey;
    platform::Connection focusRequests;
    int focusPosts = 0;
    int chooserAsked = 0;
    int ends = 0;
    // The status of the last end; -1 before one.
    int endStatus = -1;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace quorvanta::app::test
