/*
 * Builds the search panel's menu bar and the tray icon's status menu from fixed tables of item
 * specs, and sends every chosen item through run(). Depending on its target, an item goes to the
 * delegate's handler, to a slot on the focus widget, or to the active window. Only delegate items
 * ask itemState whether they are enabled, disabled or absent, and they ask when a menu is built,
 * so a state change shows up only after rebuild(). Each rebuild makes both menus anew and hands
 * them over whole.
 */
#include "QuorvantaApp/shell/AppMenus.h"

#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPalette>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>

namespace quorvanta::app {

namespace {

using core::trNoop;
using A = MenuAction;
using T = MenuTarget;

// An empty title is what addItem turns into a separator.
constexpr MenuItemSpec kSeparator{};

const std::array kApplicationItems{
    MenuItemSpec{trNoop("About %@"), {}, A::about, T::delegate},
    kSeparator,
    MenuItemSpec{trNoop("Settings …"), "Ctrl+,", A::showSettings, T::delegate},
    MenuItemSpec{trNoop("Find duplicates …"), "Ctrl+D", A::showDuplicates, T::delegate},
    MenuItemSpec{trNoop("Drive clean-up report …"), {}, A::showJunkReport, T::delegate},
    kSeparator,
    MenuItemSpec{trNoop("Quit %@"), "Ctrl+Q", A::quit, T::delegate},
};

const std::array kEditItems{
    MenuItemSpec{trNoop("Cut"), "Ctrl+X", A::cut, T::focus},
    MenuItemSpec{trNoop("Copy"), "Ctrl+C", A::copy, T::focus},
    MenuItemSpec{trNoop("Paste"), "Ctrl+V", A::paste, T::focus},
    MenuItemSpec{trNoop("Select All"), "Ctrl+A", A::selectAll, T::focus},
};

const std::array kWindowItems{
    MenuItemSpec{trNoop("Minimize"), "Ctrl+M", A::minimize, T::window},
    MenuItemSpec{trNoop("Maximize"), {}, A::zoom, T::window},
    MenuItemSpec{trNoop("Close"), "Ctrl+W", A::close, T::window},
};

const std::array kHelpItems{
    MenuItemSpec{trNoop("Search Syntax"), {}, A::showSearchSyntax, T::delegate},
    MenuItemSpec{trNoop("Report a Problem …"), {}, A::reportProblem, T::delegate},
    MenuItemSpec{trNoop("%@ Support"), {}, A::openSupport, T::delegate},
};

const std::array kMainMenu{
    MenuSpec{{}, kApplicationItems},
    MenuSpec{trNoop("Edit"), kEditItems},
    MenuSpec{trNoop("Window"), kWindowItems},
    MenuSpec{trNoop("Help"), kHelpItems},
};

// This menu repeats the main menu's shortcuts for display. buildStatusMenu narrows them to the
// widget, so only the menu bar's copies fire.
const std::array kStatusMenu{
    MenuItemSpec{trNoop("Open search"), {}, A::togglePanel, T::delegate},
    MenuItemSpec{trNoop("Find duplicates …"), "Ctrl+D", A::showDuplicates, T::delegate},
    MenuItemSpec{trNoop("Drive clean-up report …"), {}, A::showJunkReport, T::delegate},
    MenuItemSpec{trNoop("Settings …"), "Ctrl+,", A::showSettings, T::delegate},
    MenuItemSpec{trNoop("Check for updates …"), {}, A::checkUpdates, T::delegate},
    kSeparator,
    MenuItemSpec{trNoop("Quit %@"), "Ctrl+Q", A::quit, T::delegate},
};

// Maps the focus-target actions to slot names. Any other action gives null, and run() then does
// nothing.
const char* slotOf(MenuAction action) {
    switch (action) {
        case A::cut:
            return "cut";
        case A::copy:
            return "copy";
        case A::paste:
            return "paste";
        case A::selectAll:
            return "selectAll";
        default:
            return nullptr;
    }
}

QIcon trayIconImage() {
    QIcon icon;
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    // The glyph is drawn at six sizes so the tray can pick the one it needs. The colour is the
    // palette's window text as it stands when the icon is made.
    for (const int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(Glyph::pixmap("magnifyingglass", size, tint));
    return icon;
}

}  // namespace

std::span<const MenuSpec> mainMenuTable() { return kMainMenu; }
std::span<const MenuItemSpec> statusMenuTable() { return kStatusMenu; }

std::string menuTitle(std::string_view key) {
    // A key containing "%@" gets the application's name as the argument to tr; any other key is
    // translated alone.
    if (key.find("%@") != std::string_view::npos) return core::tr(key, core::AppInfo::name());
    return core::tr(key);
}

AppMenus::AppMenus(Setup setup, QObject* parent)
    : QObject(parent),
      window_(setup.window),
      handler_(std::move(setup.handler)),
      itemState_(std::move(setup.itemState)) {
    // The tray is asked about once. Without one there is no icon, and the status menu is still
    // built but attached to nothing.
    const bool tray = setup.trayAvailable ? setup.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (tray) {
        tray_ = std::make_unique<QSystemTrayIcon>(trayIconImage());
        tray_->setToolTip(QString::fromStdString(core::AppInfo::name()));
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a plain activation click (Trigger) toggles the panel; double and middle clicks
            // are ignored.
            if (reason == QSystemTrayIcon::Trigger) run(A::togglePanel, T::delegate);
        });
    }
    // Both menus are built before the icon appears, so its context menu is already set.
    rebuild();
    if (tray_) tray_->show();
}

AppMenus::~AppMenus() {
    // Members are destroyed in reverse order, so the status menu goes before the tray icon.
    // Clearing the context menu first means the icon no longer refers to that menu.
    if (tray_) tray_->setContextMenu(nullptr);
}

QMenuBar* AppMenus::mainMenu() const { return mainMenu_.data(); }

void AppMenus::rebuild() {
    buildStatusMenu();
    buildMainMenu();
}

namespace {

// A separator is added whatever the state, an absent item adds nothing and gives null, and a
// disabled item is added greyed. The lambda holds `menus` by reference, which is sound because
// AppMenus owns the menus that hold these actions.
QAction* addItem(QMenu& menu, const MenuItemSpec& item, MenuItemState state, AppMenus& menus) {
    if (item.title.empty()) return menu.addSeparator();
    if (state == MenuItemState::absent) return nullptr;
    auto* action = menu.addAction(QString::fromStdString(menuTitle(item.title)));
    if (!item.shortcut.empty()) {
        action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut.data(), qsizetype(item.shortcut.size()))));
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    action->setEnabled(state == MenuItemState::enabled);
    QObject::connect(action, &QAction::triggered, &menus,
                     [&menus, a = item.action, t = item.target] { menus.run(a, t); });
    return action;
}

}  // namespace

MenuItemState AppMenus::stateOf(const MenuItemSpec& item) const {
    // Focus and window items are always enabled, and so is every delegate item when no itemState
    // was given.
    if (item.target != T::delegate || !itemState_) return MenuItemState::enabled;
    return itemState_(item.action);
}

void AppMenus::buildStatusMenu() {
    auto menu = std::make_unique<QMenu>();
    for (const auto& item : statusMenuTable()) {
        auto* action = addItem(*menu, item, stateOf(item), *this);
        // The menu bar holds the shortcuts; the status menu shows them only.
        if (action && !item.title.empty()) action->setShortcutContext(Qt::WidgetShortcut);
    }
    // The new menu is attached before the old one is freed by the move, so the tray never points
    // at a deleted menu.
    if (tray_) tray_->setContextMenu(menu.get());
    statusMenu_ = std::move(menu);
}

void AppMenus::buildMainMenu() {
    auto* bar = new QMenuBar(&window_);
    for (const auto& spec : mainMenuTable()) {
        // The application menu's title is the name as it is, not translated.
        const std::string title = spec.title.empty() ? core::AppInfo::name() : menuTitle(spec.title);
        QMenu* menu = bar->addMenu(QString::fromStdString(title));
        for (const auto& item : spec.items) addItem(*menu, item, stateOf(item), *this);
    }
    // The window deletes the menu bar it replaces.
    window_.setMenuBar(bar);
    mainMenu_ = bar;
}

void AppMenus::run(MenuAction action, MenuTarget target) {
    switch (target) {
        case T::delegate:
            if (handler_) handler_(action);
            return;
        case T::focus: {
            QWidget* focus = QApplication::focusWidget();
            const char* slot = slotOf(action);
            if (!focus || !slot) return;
            const QByteArray signature = QByteArray(slot) + "()";
            // The slot is invoked only when the focus widget declares it with no arguments (for
            // example "copy()" on a line edit); otherwise the item does nothing.
            if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
                QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
            return;
        }
        case T::window: {
            QWidget* window = QApplication::activeWindow();
            if (!window) return;
            if (action == A::minimize)
                window->showMinimized();
            else if (action == A::zoom)
                window->isMaximized() ? window->showNormal() : window->showMaximized();
            else if (action == A::close)
                window->close();
            return;
        }
    }
}

}  // namespace quorvanta::app
