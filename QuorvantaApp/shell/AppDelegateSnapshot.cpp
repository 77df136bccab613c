// The screenshot mode of the delegate (AppDelegate::snapshotIfRequested): the last launch step.
#include "QuorvantaApp/shell/AppDelegate.h"

#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/Widgets/LangRoot.h"
#include "QuorvantaApp/model/prefs/Category.h"
#include "QuorvantaApp/shell/AuxWindows.h"
#include "QuorvantaApp/shell/SearchPanel.h"
#include "QuorvantaApp/shell/SnapshotFile.h"
#include "QuorvantaApp/shell/SnapshotRequest.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace quorvanta::app {

namespace {

// The duplicate finder's search starts this long after its window opened, whatever the delay.
constexpr double kDuplicatesStart = 6;

// A delay as the main queue takes it. Longer than kLongestDelay counts as that: the clock's
// nanoseconds could not hold it.
constexpr double kLongestDelay = 1e9;

// Converts seconds to the main queue's clock duration. The value is capped at kLongestDelay first,
// because the clock's nanoseconds could not hold anything longer: 2.5 becomes 2.5 s of ticks, and
// 1e12 becomes 1e9 s.
platform::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::Duration>(
        std::chrono::duration<double>(std::min(value, kLongestDelay)));
}

// Gives the window's name for the standard error line. Only settings, duplicates and the chooser
// have names of their own; every other window is just "window".
std::string_view nameOf(AuxWindow window) {
    switch (window) {
        case AuxWindow::settings:
            return "settings";
        case AuxWindow::duplicates:
            return "duplicate finder";
        case AuxWindow::chooser:
            return "drives and folders chooser";
        default:
            return "window";
    }
}

}  // namespace

void AppDelegate::snapshotIfRequested() {
    if (!shell_) return;
    const auto request = SnapshotRequest::read(arguments_);
    if (!request) return;

    // A window this build cannot make would leave the panel to be captured under its name.
    static const AuxWindowRegistry kNoWindows;
    // Without a registry in the shell, an empty one stands in, so every named window fails the
    // check below.
    const AuxWindowRegistry& registry = shell_->windows ? *shell_->windows : kNoWindows;
    for (const AuxWindow window : request->windows)
        if (!registry.content(window)) {
            endSnapshot(3, std::string(snapshotOptionOf(window)) + ": the " + std::string(nameOf(window)) +
                               " window is not part of this build, so " + request->path + " was not written");
            return;
        }

    if (request->query) model_->setQuery(*request->query);
    if (request->filter) {
        // The filter id is looked up in this order: "all", the user's categories, then folders.
        // The first match wins, and an id that matches none leaves the filter as it was.
        std::vector<Category> candidates{Category::all()};
        const auto& mine = prefs_.categories();
        candidates.insert(candidates.end(), mine.begin(), mine.end());
        candidates.push_back(Category::folders());
        for (const Category& category : candidates)
            if (category.id == *request->filter) {
                model_->setFilter(category);
                break;
            }
    }
    // The appearance is overridden only when both the request and the shell give one.
    if (request->appearance && shell_->appearance) shell_->appearance->overrideForThisRun(*request->appearance);

    // Every posted task checks this weak pointer, so a delegate destroyed before the delay does
    // nothing.
    const QPointer<AppDelegate> self(this);
    QPointer<QWidget> slot;
    for (const AuxWindow window : request->windows) {
        const AuxWindowContent& content = *registry.content(window);
        // The slot is overwritten on each pass, so it ends on the last window opened. With no
        // windows named it stays null, and the capture takes the panel.
        slot = openSnapshotWindow(window, content);
        if (window == AuxWindow::duplicates && content.startUnattended)
            main_.postAfter(seconds(kDuplicatesStart), [self, start = content.startUnattended] {
                if (self) start(*self->model_);
            });
    }
    if (request->select)
        main_.postAfter(seconds(request->selectAt()), [self] {
            // The table gets focus only when the model provides focusTable.
            if (self && self->model_->focusTable) self->model_->focusTable();
        });
    // The slot is a QPointer. If the window has gone by the time the capture runs, data() is null
    // and the panel is captured instead.
    main_.postAfter(seconds(request->after), [self, slot, path = request->path] {
        if (self) self->captureSnapshot(path, slot.data());
    });
}

// Builds a stand-alone top-level window that holds the content in a LangRoot built through `make`.
// The context is stubbed: the settings window's hot key callback reports "registered" without
// registering anything, and the chooser's done does nothing.
QWidget* AppDelegate::openSnapshotWindow(AuxWindow which, const AuxWindowContent& content) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(AuxWindows::title(which));
    AuxWindowContext context{*model_, {}, {}};
    if (which == AuxWindow::settings) context.onHotkey = [] { return HotKeyResult{HotKeyStatus::registered, {}}; };
    if (which == AuxWindow::chooser) context.done = [] {};
    auto* root = new LangRoot({shell_->lang, shell_->notifications, main_},
                              [make = content.make, context] { return make(context); });
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    // Duplicates is fixed at 1000×760 and opens without taking focus, settings is fixed at
    // 600×900, and any other window takes its content's size.
    switch (which) {
        case AuxWindow::duplicates:
            window->setFixedSize(1000, 760);
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            break;
        case AuxWindow::settings:
            window->setFixedSize(600, 900);
            break;
        default:
            layout->setSizeConstraint(QLayout::SetFixedSize);
            window->adjustSize();
            break;
    }
    window->show();
    window->raise();
    // The window is owned by snapshotWindows_ until the process ends; the returned pointer is only
    // borrowed.
    return snapshotWindows_.emplace_back(std::move(window)).get();
}

void AppDelegate::captureSnapshot(const std::string& path, QWidget* window) {
    QWidget* view = window ? window : static_cast<QWidget*>(panel_.get());
    if (!view) {
        endSnapshot(3, "there is no window to capture, so " + path + " was not written");
        return;
    }
    // The window is shown and raised again just before the grab so it is on screen when drawn.
    if (window) {
        window->show();
        window->raise();
    }
    const QPixmap picture = view->grab();
    if (picture.isNull()) {
        endSnapshot(3, "the window could not be drawn, so " + path + " was not written");
        return;
    }
    // writePng returns a description of the problem on failure and nothing on success.
    if (const auto problem = writePng(picture.toImage(), path)) {
        endSnapshot(3, *problem + "; no picture was written");
        return;
    }
    endSnapshot(0, {});
}

void AppDelegate::endSnapshot(int status, const std::string& why) {
    // The line is printed only when there is a reason. The process then ends through `finish` with
    // the status, without the quit sequence.
    if (!why.empty()) std::fprintf(stderr, "%s: snapshot: %s\n", core::AppInfo::name().c_str(), why.c_str());
    end_.finish(model_.get(), status);
}

}  // namespace quorvanta::app
