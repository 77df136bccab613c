/*
 * Starts the application and routes its shell events. Shell::application gathers the settings,
 * notifications, dialogs, desktop services and window registry. launch runs once: it serves the
 * model and, without a shell, starts indexing at once; with one it builds the windows, checks
 * folder access and shows the onboarding or starts indexing. After that, menu actions, hot-key
 * presses, language changes and quit requests are passed on to the panel, the auxiliary windows
 * and the model. Subscriptions are kept in observers_, which holds them while the delegate lives.
 */
#include "QuorvantaApp/shell/AppDelegate.h"

#include "QuorvantaApp/HotKey/ActiveWindow.h"
#include "QuorvantaApp/HotKeyRecorder/HotKeyCombo.h"
#include "QuorvantaApp/SearchView/SearchView.h"
#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/Widgets/LangRoot.h"
#include "QuorvantaApp/Widgets/ToolkitLanguage.h"
#include "QuorvantaApp/model/access/FolderAccess.h"
#include "QuorvantaApp/model/access/Onboarding.h"
#include "QuorvantaApp/model/help/ProblemReport.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "QuorvantaApp/model/prefs/SettingsNotice.h"
#include "QuorvantaApp/shell/AppMenus.h"
#include "QuorvantaApp/shell/AuxWindows.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/OnboardingWindow.h"
#include "QuorvantaApp/shell/SearchPanel.h"
#include "QuorvantaApp/shell/Updates.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/diagnostics/Verbose.h"
#include "platform/notify/NotificationNames.h"
#include "platform/system/SystemName.h"

#include <QPointer>

#include <cstdio>
#include <utility>

namespace quorvanta::app {

AppDelegate::Shell AppDelegate::Shell::application(platform::MainQueue& main) {
    // One dialogs object for the process, so the desktop services and the shell alert through the
    // same one.
    static QtDialogs dialogs;
    const auto desktop = std::make_shared<XdgDesktopServices>(dialogs, main);
    const auto windows =
        std::make_shared<const AuxWindowRegistry>(applicationWindows(QUORVANTA_SYNTAX_PAGE, *desktop, dialogs));
    // The desktop is passed both as a raw pointer and as a shared pointer; the shared copy holds
    // it while the shell is alive.
    Shell shell{platform::standardSettings(),
                platform::NotificationCenter::standard(),
                core::Lang::shared(),
                SearchHistoryModel::shared(),
                dialogs,
                Updates::shared(),
                &AppearanceSetting::shared(),
                {},
                {},
                windows,
                desktop.get(),
                QUORVANTA_SUPPORT_ADDRESS,
                QUORVANTA_SUPPORT_PAGE,
                desktop};
    shell.settingsFile = &platform::standardFileSettings();
    return shell;
}

// Without a file system in the setup, the real one is used.
AppDelegate::AppDelegate(Setup setup, QObject* parent)
    : QObject(parent),
      model_(std::move(setup.model)),
      host_(setup.host),
      prefs_(setup.prefs),
      rootsForced_(setup.rootsForced),
      shell_(std::move(setup.shell)),
      quit_(model_, setup.host, setup.main, setup.end),
      main_(setup.main),
      files_(setup.files ? *setup.files : platform::realFileSystem()),
      relaunch_(std::move(setup.relaunch)),
      arguments_(std::move(setup.arguments)),
      end_(std::move(setup.end)) {}

AppDelegate::~AppDelegate() {
    // The save callback set in buildWindows is removed, so the history holds none made by this
    // delegate once it is gone.
    if (shell_) shell_->history.onSaved = nullptr;
}

void AppDelegate::launch() {
    // A second call does nothing.
    if (launched_) return;
    launched_ = true;
    // Both reports are printed to stderr, and they are set up whether or not there is a shell.
    observers_.push_back(tellUnreadableSnapshots(*model_, stderr));
    observers_.push_back(tellChangedFiles(*model_, stderr));
    serveModel(model_, host_);
    // Without a shell there are no windows, no access check, no onboarding and no
    // snapshotIfRequested.
    if (!shell_) {
        startIndexing();
        return;
    }
    // The lists the first keystrokes fill are made while the windows are built.
    model_->prepareSearchMemory();
    buildWindows();
    // The access result is kept: the onboarding's "open folder" action reads it later.
    closed_ = FolderAccess::check(model_->candidatesProvider()->candidates(), prefs_, rootsForced_, files_);
    if (Onboarding::needed(closed_, prefs_.d(), rootsForced_))
        showOnboarding();
    else
        startIndexing();
    // Runs whether the onboarding was shown or indexing started.
    snapshotIfRequested();
}

void AppDelegate::showOnboarding() {
    OnboardingView::Actions actions;
    actions.openFolder = [this] {
        // Nothing opens when Onboarding::folderToOpen names no folder.
        if (const auto url = Onboarding::folderToOpen(closed_)) desktop().openUrl(*url);
    };
    actions.restart = [this] { relaunch(); };
    // The dismissal is recorded in the preferences that Onboarding::needed reads, then the window
    // closes and indexing starts.
    actions.later = [this] {
        Onboarding::dismiss(prefs_.d());
        if (onboarding_) onboarding_->close();
        startIndexing();
    };
    onboarding_ = std::make_unique<OnboardingWindow>(
        OnboardingWindow::Setup{{shell_->lang, shell_->notifications, main_}, closed_, std::move(actions)});
    onboarding_->present();
}

void AppDelegate::relaunch() {
    const platform::DetachedStart started = relaunch_.run();
    // A failed restart is printed only in verbose mode; the quit goes ahead either way.
    if (!started.started() && platform::verbose()) std::fprintf(stderr, "restart: %s\n", started.message.c_str());
    quit();
}

DesktopServices& AppDelegate::desktop() const {
    // The shell's desktop services when there are any; otherwise a lazily made own one, which uses
    // the shell's dialogs or, without a shell, a static one.
    if (shell_ && shell_->desktop) return *shell_->desktop;
    if (!ownDesktop_) {
        // Its alerts go where the shell's others go.
        static QtDialogs qtDialogs;
        ownDesktop_ = std::make_unique<XdgDesktopServices>(shell_ ? shell_->dialogs : qtDialogs, main_);
    }
    return *ownDesktop_;
}

// Needs a shell; launch calls it only after checking for one.
void AppDelegate::buildWindows() {
    if (shell_->appearance) shell_->appearance->applyStored();
    // Before the first language root: after a change of language Qt's texts are in place when the
    // roots rebuild.
    toolkit_ = std::make_unique<ToolkitLanguage>(ToolkitLanguage::Setup{shell_->lang, shell_->notifications, main_});

    // The search history is a file of the data folder: a failed write of it is told as any other.
    shell_->history.onSaved = [weak = std::weak_ptr<AppModel>(model_),
                               &history = shell_->history](const std::error_code& failure) {
        if (const auto model = weak.lock())
            model->fileSaveEnded(history.file().string(), failure, [&history] { return history.write(); });
    };
    // The language root makes a fresh SearchView from the model and history each time it builds.
    auto* root = new LangRoot(
        {shell_->lang, shell_->notifications, main_},
        [model = model_, &history = shell_->history] { return std::make_unique<SearchView>(*model, history); });
    panel_ = std::make_unique<SearchPanel>(SearchPanel::Setup{shell_->settings, shell_->notifications}, root);
    // Without a registry the windows get a static empty one, which outlives them.
    static const AuxWindowRegistry kNoWindows;
    windows_ = std::make_unique<AuxWindows>(AuxWindows::Setup{shell_->windows ? *shell_->windows : kNoWindows, *model_,
                                                              hotKeyCallback(), shell_->lang, shell_->notifications,
                                                              main_});
    menus_ = std::make_unique<AppMenus>(AppMenus::Setup{*panel_,
                                                        [this](MenuAction action) { runMenuAction(action); },
                                                        shell_->trayAvailable,
                                                        [this](MenuAction action) { return menuItemState(action); }});

    auto& notifications = shell_->notifications;
    observers_.push_back(notifications.observe(platform::notification_names::kHideSearch, main_, [this] {
        if (panel_) panel_->hidePanel();
    }));
    observers_.push_back(notifications.observe(core::Lang::didChange, main_, [this] { languageChanged(); }));
    if (shell_->settingsFile) {
        // Watched for later changes, then checked once now for a file already kept aside before
        // the observer existed.
        observers_.push_back(shell_->settingsFile->observeKeptAside(main_, [this] { tellSettingsKeptAside(); }));
        tellSettingsKeptAside();
    }
    registerHotKey();
    showPanel();
    observers_.push_back(notifications.observe(platform::notification_names::kShowSourceChooser, main_,
                                               [this] { showSourceChooser(); }));
}

void AppDelegate::tellSettingsKeptAside() {
    // The flag is set only after an alert was shown, so at most one alert is shown per run, and a
    // later call can still alert if nothing had been kept aside before.
    if (settingsKeptAsideTold_) return;
    const auto kept = settingsKeptAside(*shell_->settingsFile);
    if (!kept) return;
    settingsKeptAsideTold_ = true;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = kept->message;
    alert.informative = kept->informative;
    shell_->dialogs.alert(alert);
}

void AppDelegate::startIndexing() {
    // Scans start only when the folders are configured or forced by the caller; otherwise the user
    // is asked to choose them.
    if (prefs_.configured() || rootsForced_)
        model_->startScans();
    else
        showSourceChooser();
}

void AppDelegate::showSourceChooser() {
    Q_EMIT sourceChooserRequested();
    showWindow(AuxWindow::chooser);
}

void AppDelegate::showWindow(AuxWindow window) {
    if (windows_) windows_->show(window);
}

bool AppDelegate::quit() {
    // The panel's frame is saved before the quit request, whose answer is passed back.
    if (panel_) panel_->saveFrame();
    return quit_.request();
}

void AppDelegate::reopen() {
    showPanel();
    Q_EMIT panelRequested();
}

void AppDelegate::togglePanel() {
    if (panel_) panel_->togglePanel();
}

void AppDelegate::showPanel() {
    if (panel_) panel_->showPanel();
}

void AppDelegate::languageChanged() {
    if (menus_) menus_->rebuild();
    // The titles in one order: the chooser, the onboarding, then the other windows of the menus.
    if (windows_) windows_->retitle(AuxWindow::chooser);
    if (onboarding_) onboarding_->retitle();
    if (windows_)
        for (const AuxWindow which :
             {AuxWindow::duplicates, AuxWindow::junkReport, AuxWindow::syntax, AuxWindow::settings})
            windows_->retitle(which);
    // A refused query's message is a text of the interface language, made by the search: search
    // again, so it reads in the new one.
    if (model_) model_->runSearch(false);
}

HotKeyResult AppDelegate::registerHotKey() {
    // Without a shell no hot key is registered.
    if (!shell_) return {HotKeyStatus::unsupported, {}};
    // QPointer makes a press that arrives after the delegate is destroyed do nothing.
    HotKey::Handler toggle = [self = QPointer<AppDelegate>(this)](std::uint32_t pressTime) {
        if (self) self->hotKeyPressed(pressTime);
    };
    const auto combo = HotKeyCombo::load(shell_->settings);
    // A registration given by the shell takes precedence over the system one.
    if (shell_->registerHotKey) return shell_->registerHotKey(combo, std::move(toggle));
    return HotKey::registerCombo(combo, std::move(toggle));
}

std::function<HotKeyResult()> AppDelegate::hotKeyCallback() {
    // Handed to the auxiliary windows to register the hot key again; once the delegate is gone it
    // answers "taken".
    return [self = QPointer<AppDelegate>(this)]() -> HotKeyResult {
        if (!self) return {HotKeyStatus::taken, {}};
        return self->registerHotKey();
    };
}

void AppDelegate::hotKeyPressed(std::uint32_t pressTime) {
    if (!panel_) return;
    // The focus the user saw at the press is the server's: Qt may not have heard yet that the
    // panel has it (holdsInputFocus).
    if (panel_->isVisible() && holdsInputFocus(static_cast<std::uint32_t>(panel_->winId())).value_or(false))
        panel_->hidePanel();
    else
        panel_->togglePanel();
    // Shown: the press's own time lets the window manager give it the focus.
    if (panel_->isVisible()) requestActiveWindow(static_cast<std::uint32_t>(panel_->winId()), pressTime);
}

// Each action either shows an alert, a window or a page, or quits or toggles; an unknown action
// does nothing.
void AppDelegate::runMenuAction(MenuAction action) {
    switch (action) {
        case MenuAction::about: {
            Alert about;
            about.style = Alert::Style::informational;
            about.title = core::tr("About %@", core::AppInfo::name());
            about.message = core::AppInfo::name();
            about.informative = core::tr("Version %@", QUORVANTA_VERSION);
            shell_->dialogs.alert(about, panel_.get());
            return;
        }
        case MenuAction::quit:
            quit();
            return;
        case MenuAction::togglePanel:
            togglePanel();
            return;
        case MenuAction::checkUpdates:
            shell_->updates.check(panel_.get());
            return;
        case MenuAction::showSettings:
            showWindow(AuxWindow::settings);
            return;
        case MenuAction::showDuplicates:
            showWindow(AuxWindow::duplicates);
            return;
        case MenuAction::showJunkReport:
            showWindow(AuxWindow::junkReport);
            return;
        case MenuAction::showSearchSyntax:
            showWindow(AuxWindow::syntax);
            return;
        // Without a support address nothing opens; the report carries the version, system name and
        // interface language code.
        case MenuAction::reportProblem:
            if (!shell_->supportAddress.empty())
                desktop().openUrl(problemReportURL(
                    {shell_->supportAddress, QUORVANTA_VERSION, platform::systemName(), shell_->lang.code()}));
            return;
        case MenuAction::openSupport:
            if (!shell_->supportPage.empty()) desktop().openUrl(shell_->supportPage);
            return;
        default:
            return;
    }
}

MenuItemState AppDelegate::menuItemState(MenuAction action) const {
    // A window's item is enabled only when that window exists and is available.
    const auto shown = [this](AuxWindow window) {
        return windows_ && windows_->available(window) ? MenuItemState::enabled : MenuItemState::disabled;
    };
    switch (action) {
        case MenuAction::showSettings:
            return shown(AuxWindow::settings);
        case MenuAction::showDuplicates:
            return shown(AuxWindow::duplicates);
        case MenuAction::showJunkReport:
            return shown(AuxWindow::junkReport);
        case MenuAction::showSearchSyntax:
            return shown(AuxWindow::syntax);
        case MenuAction::reportProblem:
            // Without a support address or page the item is absent rather than disabled; the other
            // actions are always enabled.
            return shell_ && !shell_->supportAddress.empty() ? MenuItemState::enabled : MenuItemState::absent;
        case MenuAction::openSupport:
            return shell_ && !shell_->supportPage.empty() ? MenuItemState::enabled : MenuItemState::absent;
        default:
            return MenuItemState::enabled;
    }
}

}  // namespace quorvanta::app
