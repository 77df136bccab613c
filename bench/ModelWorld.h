// The services an application model needs in a benchmark, without persisting and on the calling
// thread: a fake clock, a main queue that runs only when the benchmark drains it, settings in memory,
// no drives to offer and no content index.
#pragma once

#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/drives/Candidates.h"
#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaCore/content/ContentIndex.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/settings/Settings.h"
#include "platform/time/Clock.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace quorvanta::bench {

class NoDrives final : public app::CandidatesProvider {
public:
    std::vector<app::Candidate> candidates() const override { return {}; }
};

struct ModelWorld {
    platform::FakeClock clock;
    platform::ManualMainQueue main{clock};
    platform::MemorySettings settings;
    app::Prefs prefs{settings};

    // The model's dependencies; an empty `data` folder: nothing is saved.
    app::AppModel::Dependencies deps(const std::filesystem::path& data = {}) {
        app::AppModel::Dependencies d(main);
        d.prefs = &prefs;
        d.defaults = &settings;
        d.dataFolder = data;
        d.candidates = std::make_shared<NoDrives>();
        d.content = [] { return std::shared_ptr<core::ContentIndex>(); };
        return d;
    }
};

}  // namespace quorvanta::bench
