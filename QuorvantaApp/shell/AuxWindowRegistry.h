// What the windows that the menus open hold besides the search panel: one content factory per
// window, registered by the view that fills it. A window whose content is not registered cannot
// be shown, and its menu items are disabled.
//
// The application's registry (applicationWindows) holds the search-syntax card, its link opened
// through the desktop's opener; the settings view (with the local API section); the source
// chooser; the duplicate finder and the clean-up report, over the one DupModel and the one
// JunkModel of the run (made with the first of the two windows, on the application model's main
// queue, and kept for the whole run), their exports asking through the dialog presenter.
//
// Threads: main thread.
#pragma once

#include "QuorvantaApp/HotKey/HotKey.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvanta::app {

class AppModel;
class DesktopServices;
class DialogPresenter;
class ReportModels;

enum class AuxWindow { settings, duplicates, junkReport, syntax, chooser };

// What a window's content is made with.
struct AuxWindowContext {
    AppModel& model;
    // For the settings window: makes the stored combination the hot key again after the user
    // changed it, and answers with the registration's status (AppDelegate::hotKeyCallback).
    std::function<HotKeyResult()> onHotkey;
    // For the chooser: closes its own window (held weakly; nothing once the window is gone).
    std::function<void()> done;
};

struct AuxWindowContent {
    // Makes the window's view; called once per window, and again for each language.
    std::function<std::unique_ptr<QWidget>(const AuxWindowContext&)> make;
    // Runs before a window that exists already is shown again (the clean-up report recounts the
    // volumes); may be empty.
    std::function<void(AppModel&)> shownAgain;
    // The screenshot mode's start of the window's work without a user, a while after it opened
    // (the duplicate finder ticks the model's volumes that are not scanning and searches them);
    // may be empty.
    std::function<void(AppModel&)> startUnattended = {};
};

class AuxWindowRegistry {
public:
    // Registers, or replaces, the content of `window`.
    void add(AuxWindow window, AuxWindowContent content);
    // None when nothing is registered for `window`.
    const AuxWindowContent* content(AuxWindow window) const;

    // The report models the report windows show (ReportModels.h); null when none were set.
    void setReports(std::shared_ptr<ReportModels> reports);
    ReportModels* reports() const { return reports_.get(); }

private:
    std::map<AuxWindow, AuxWindowContent> contents_;
    std::shared_ptr<ReportModels> reports_;
};

// The application's windows. `syntaxPage` is the syntax page on the web (empty: the card has no
// link), opened through `desktop`; the source chooser and the report windows ask through
// `dialogs`. Both must outlive the registry's windows, and the application model's main queue the
// registry.
AuxWindowRegistry applicationWindows(std::string syntaxPage, DesktopServices& desktop, DialogPresenter& dialogs);

}  // namespace quorvanta::app
