#include "QuorvantaApp/shell/AuxWindowRegistry.h"

#include "QuorvantaApp/SearchSyntax/SearchSyntaxView.h"
#include "QuorvantaApp/Settings/LocalAPISection.h"
#include "QuorvantaApp/Settings/SettingsView.h"
#include "QuorvantaApp/Sources/SourceChooserView.h"
#include "QuorvantaApp/model/api_host/LocalAPIHost.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/sources/SourceCommitTarget.h"
#include "QuorvantaApp/shell/DesktopServices.h"

#include <utility>

namespace quorvanta::app {
namespace {

// The chooser's commit applies the sources on the application model.
class ModelSources final : public SourceCommitTarget {
public:
    explicit ModelSources(AppModel& model) : model_(model) {}
    void applySources() override { model_.applySources(); }

private:
    AppModel& model_;
};

}  // namespace

void AuxWindowRegistry::add(AuxWindow window, AuxWindowContent content) { contents_[window] = std::move(content); }

const AuxWindowContent* AuxWindowRegistry::content(AuxWindow window) const {
    const auto found = contents_.find(window);
    return found == contents_.end() ? nullptr : &found->second;
}

AuxWindowRegistry applicationWindows(std::string syntaxPage, DesktopServices& desktop, DialogPresenter& dialogs) {
    AuxWindowRegistry registry;
    registry.add(AuxWindow::syntax, {[page = std::move(syntaxPage), &desktop](const AuxWindowContext&) {
                                         return std::make_unique<SearchSyntaxView>(SearchSyntaxView::Setup{
                                             page, [&desktop](const std::string& url) { desktop.openUrl(url); }});
                                     },
                                     {}});
    registry.add(AuxWindow::chooser, {[&dialogs](const AuxWindowContext& context) {
                                          AppModel& model = context.model;
                                          return std::make_unique<SourceChooserView>(SourceChooserView::Setup{
                                              model.prefs(), model.candidatesProvider()->candidates(),
                                              std::make_shared<ModelSources>(model), dialogs, context.done});
                                      },
                                      {}});
    registry.add(AuxWindow::settings,
                 {[&dialogs](const AuxWindowContext& context) {
                      SettingsView::Setup setup{context.model, context.onHotkey,
                                                [] { return std::make_unique<LocalAPISection>(LocalAPIHost::shared()); }};
                      setup.dialogs = &dialogs;
                      setup.version = QUORVANTA_VERSION;
                      return std::make_unique<SettingsView>(std::move(setup));
                  },
                  {}});
    return registry;
}

}  // namespace quorvanta::app
