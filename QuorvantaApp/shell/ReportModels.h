// The report models of the run: the one DupModel of the duplicate finder and the one JunkModel of
// the clean-up report, each made on first use over the application model's main queue and kept
// until the holder goes. The application's registry of windows holds them (AuxWindowRegistry.h),
// so that the windows' contents, rebuilt for each language, and the screenshot mode share them.
//
// Threads: main thread. The application model's main queue must outlive the holder.
#pragma once

#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/reports/DupModel.h"
#include "QuorvantaApp/model/reports/JunkModel.h"

#include <memory>

namespace quorvanta::app {

class ReportModels {
public:
    DupModel& dupModel(AppModel& app) {
        if (!dupes_) dupes_ = std::make_unique<DupModel>(app.mainQueue());
        return *dupes_;
    }
    JunkModel& junkModel(AppModel& app) {
        if (!junk_) junk_ = std::make_unique<JunkModel>(app.mainQueue());
        return *junk_;
    }

private:
    std::unique_ptr<DupModel> dupes_;
    std::unique_ptr<JunkModel> junk_;
};

}  // namespace quorvanta::app
