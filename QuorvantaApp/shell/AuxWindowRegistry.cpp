#include "QuorvantaApp/shell/AuxWindowRegistry.h"

#include "QuorvantaApp/Duplicates/DuplicatesView.h"
#include "QuorvantaApp/JunkReport/JunkReportView.h"
#include "QuorvantaApp/SearchSyntax/SearchSyntaxView.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/reports/DupModel.h"
#include "QuorvantaApp/model/reports/JunkModel.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"

#include <utility>

namespace quorvanta::app {

void AuxWindowRegistry::add(AuxWindow window, AuxWindowContent content) { contents_[window] = std::move(content); }

const AuxWindowContent* AuxWindowRegistry::content(AuxWindow window) const {
    const auto found = contents_.find(window);
    return found == contents_.end() ? nullptr : &found->second;
}

namespace {

// The report models of the run, made on first use over the application model's main queue.
struct ReportModels {
    std::unique_ptr<DupModel> dupes;
    std::unique_ptr<JunkModel> junk;

    DupModel& dupModel(AppModel& app) {
        if (!dupes) dupes = std::make_unique<DupModel>(app.mainQueue());
        return *dupes;
    }
    JunkModel& junkModel(AppModel& app) {
        if (!junk) junk = std::make_unique<JunkModel>(app.mainQueue());
        return *junk;
    }
};

}  // namespace

AuxWindowRegistry applicationWindows(std::string syntaxPage, DesktopServices& desktop, DialogPresenter& dialogs) {
    AuxWindowRegistry registry;
    registry.add(AuxWindow::syntax, {[page = std::move(syntaxPage), &desktop](const AuxWindowContext&) {
                                         return std::make_unique<SearchSyntaxView>(SearchSyntaxView::Setup{
                                             page, [&desktop](const std::string& url) { desktop.openUrl(url); }});
                                     },
                                     {}});
    auto models = std::make_shared<ReportModels>();
    registry.add(AuxWindow::duplicates, {[models, &desktop, &dialogs](const AuxWindowContext& context) {
                                             return std::make_unique<DuplicatesView>(models->dupModel(context.model),
                                                                                     context.model, dialogs, desktop);
                                         },
                                         {}});
    registry.add(AuxWindow::junkReport,
                 {[models, &dialogs](const AuxWindowContext& context) {
                      return std::make_unique<JunkReportView>(models->junkModel(context.model), context.model, dialogs);
                  },
                  [models](AppModel& app) { models->junkModel(app).refresh(app.volumes.get()); }});
    return registry;
}

}  // namespace quorvanta::app
