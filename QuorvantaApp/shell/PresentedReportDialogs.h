// The report models' dialogs (model/reports/ReportDialogs.h) answered by the windows' presenter:
// the save dialog becomes its save chooser and the refusal its warning alert with one button, both
// over the report's window.
//
// Threads: main thread. The presenter and the parent must outlive it.
#pragma once

#include "QuorvantaApp/model/reports/ReportDialogs.h"
#include "QuorvantaApp/shell/DialogPresenter.h"

#include <optional>
#include <string>

class QWidget;

namespace quorvanta::app {

class PresentedReportDialogs final : public ReportDialogs {
public:
    PresentedReportDialogs(DialogPresenter& dialogs, QWidget* parent) : dialogs_(dialogs), parent_(parent) {}

    std::optional<std::string> chooseSavePath(const SaveRequest& request) override {
        return dialogs_.chooseSaveFile({request.proposedName, request.filter, request.message, request.title},
                                       parent_);
    }
    void showAlert(const std::string& message, const std::string& informative) override {
        dialogs_.alert(Alert{Alert::Style::warning, message, informative, {}, {}, {}}, parent_);
    }

private:
    DialogPresenter& dialogs_;
    QWidget* const parent_;
};

}  // namespace quorvanta::app
