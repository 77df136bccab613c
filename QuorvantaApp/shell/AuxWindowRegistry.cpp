/*
 * Builds the application's registry of auxiliary window contents, each entry a factory that makes
 * the window's view from an AuxWindowContext, plus optional hooks for showing it again and for an
 * unattended start. The factories keep the desktop services and dialog presenter by reference, so
 * both must outlive every window made from them. The duplicate and clean-up report windows share
 * one ReportModels instance, held by the registry and by each of their lambdas through a shared
 * pointer, so both views read models from the same object.
 */
#include "QuorvantaApp/shell/AuxWindowRegistry.h"

#include "QuorvantaApp/Duplicates/DuplicatesView.h"
#include "QuorvantaApp/JunkReport/JunkReportView.h"
#include "QuorvantaApp/SearchSyntax/SearchSyntaxView.h"
#include "QuorvantaApp/Settings/LocalAPISection.h"
#include "QuorvantaApp/Settings/SettingsView.h"
#include "QuorvantaApp/Sources/SourceChooserView.h"
#include "QuorvantaApp/model/api_host/LocalAPIHost.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/sources/SourceCommitTarget.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/ReportModels.h"

#include <utility>

namespace quorvanta::app {
namespace {

// The chooser's commit applies the sources on the application model.
class ModelSources final : public SourceCommitTarget {
public:
    // Holds the model by reference, so the model must outlive the chooser's view that owns this
    // target.
    explicit ModelSources(AppModel& model) : model_(model) {}
    void applySources() override { model_.applySources(); }

private:
    AppModel& model_;
};

}  // namespace

// operator[] replaces any content already registered for the window instead of keeping the first.
void AuxWindowRegistry::add(AuxWindow window, AuxWindowContent content) { contents_[window] = std::move(content); }

void AuxWindowRegistry::setReports(std::shared_ptr<ReportModels> reports) { reports_ = std::move(reports); }

// The returned pointer stays valid across later adds because std::map does not move its nodes; a
// later add for the same window changes what it points to.
const AuxWindowContent* AuxWindowRegistry::content(AuxWindow window) const {
    const auto found = contents_.find(window);
    return found == contents_.end() ? nullptr : &found->second;
}

AuxWindowRegistry applicationWindows(std::string syntaxPage, DesktopServices& desktop, DialogPresenter& dialogs) {
    AuxWindowRegistry registry;
    // The page text is moved into the factory, so each remade view, one per language, gets its own
    // copy.
    registry.add(AuxWindow::syntax, {[page = std::move(syntaxPage), &desktop](const AuxWindowContext&) {
                                         return std::make_unique<SearchSyntaxView>(SearchSyntaxView::Setup{
                                             page, [&desktop](const std::string& url) { desktop.openUrl(url); }});
                                     },
                                     {}});
    // Each call builds a fresh ModelSources over the context's model, so a commit always applies
    // the sources to the model the chooser was made with.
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
    auto models = std::make_shared<ReportModels>();
    registry.setReports(models);
    // Brace order fills make, an empty shownAgain and then startUnattended.
    registry.add(AuxWindow::duplicates, {[models, &desktop, &dialogs](const AuxWindowContext& context) {
                                             return std::make_unique<DuplicatesView>(models->dupModel(context.model),
                                                                                     context.model, dialogs, desktop);
                                         },
                                         {},
                                         [models](AppModel& app) {
                                             DupModel& dupes = models->dupModel(app);
                                             // The volume IDs are set before start so the search
                                             // runs over those volumes.
                                             dupes.volumeIDs.set(readyVolumeIDs(app.volumes.get()));
                                             dupes.start(app.volumes.get());
                                         }});
    registry.add(AuxWindow::junkReport,
                 {[models, &dialogs](const AuxWindowContext& context) {
                      return std::make_unique<JunkReportView>(models->junkModel(context.model), context.model, dialogs);
                  },
                  [models](AppModel& app) { models->junkModel(app).refresh(app.volumes.get()); }});
    return registry;
}

}  // namespace quorvanta::app
