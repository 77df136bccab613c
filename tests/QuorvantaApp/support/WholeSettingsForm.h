// The whole settings window's form as a test builds it: over a model of two configured drives in
// the test's own folder, the second an offline catalog, in a chosen language and appearance (none:
// the application's), at the window's size, with scripted dialogs and no updater.
#pragma once

#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/Settings/SettingsView.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/Updates.h"
#include "tests/support/LanguageScope.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvanta::app::test {

// The whole settings form in `language` over a model of two drives, the second an offline catalog;
// `fill` sets what the form is to show before it is made.
struct WholeSettingsForm {
    WholeSettingsForm(const std::string& language, std::optional<Appearance> appearance,
                      const std::function<void(ModelWorld&, AppModel&)>& fill = {})
        : scope(language) {
        for (const char* folder : {"system", "backup"}) std::filesystem::create_directories(world.dir / folder);
        model = makeModel(world, {{"System", (world.dir / "system").string(), true},
                                  {"Backup", (world.dir / "backup").string(), false}});
        model->volumes->at(1)->offline.set(true);
        if (fill) fill(world, *model);
        SettingsView::Setup setup{*model, {}};
        setup.releaseHotKey = [] {};
        setup.dialogs = &dialogs;
        setup.updates = &updates;
        setup.version = "0.1.0";
        view = new SettingsView(std::move(setup));
        host = std::make_unique<Host>(view, SettingsView::kWidth, SettingsView::kHeight, appearance);
        showChanges();
    }

    ModelWorld world;
    quorvanta::test::LanguageScope scope;
    std::shared_ptr<AppModel> model;
    ScriptedDialogs dialogs;
    Updates updates{dialogs};
    SettingsView* view = nullptr;
    std::unique_ptr<Host> host;
};

}  // namespace quorvanta::app::test
