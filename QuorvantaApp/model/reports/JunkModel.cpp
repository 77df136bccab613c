/*
 * Counts the junk of the volumes that are not scanning, on its own queue, and publishes the rows
 * per volume on the main thread. `working` is set by refresh and cleared by publish, so only one
 * count runs at a time. A post that arrives after the model is gone is dropped through the weak
 * `alive_` pointer.
 */
#include "QuorvantaApp/model/reports/JunkModel.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/dispatch/QueueLabels.h"

#include <utility>

namespace quorvanta::app {

JunkModel::JunkModel(platform::MainQueue& main, std::vector<std::string> externalFolders)
    : main_(main),
      externalFolders_(std::move(externalFolders)),
      alive_(std::make_shared<JunkModel*>(this)),
      queue_(std::string(platform::queue_labels::kJunk), platform::Qos::utility, 1) {}

JunkModel::~JunkModel() = default;

void JunkModel::refresh(const Volumes& volumes) {
    // A refresh asked for while one runs is dropped, not queued.
    if (working.get()) return;
    working.set(true);
    Volumes counted;
    for (const auto& volume : volumes)
        if (!volume->scanning.get()) counted.push_back(volume);
    queue_.async([counted = std::move(counted), weak = std::weak_ptr<JunkModel*>(alive_), &main = main_]() mutable {
        PerVolume result;
        for (const auto& volume : counted) {
            auto rows = core::JunkReport::aggregate(*volume->index());
            // Volumes without junk are left out of the result.
            if (!rows.empty()) result.push_back({volume->name(), std::move(rows)});
        }
        // The states go back with the result, so that the last reference to one the application
        // dropped meanwhile ends on the main thread, where volume states live.
        main.post([weak, counted = std::move(counted), result = std::move(result)]() mutable {
            if (const auto self = weak.lock()) (*self)->publish(std::move(result));
        });
    });
}

void JunkModel::publish(PerVolume result) {
    // The result is published before `working` is cleared, so a window never sees the count
    // finished with the old rows still shown.
    perVolume.set(std::move(result));
    working.set(false);
}

void JunkModel::exportList(ReportDialogs& dialogs) const {
    // Exports whatever the last refresh published; before any refresh that is an empty list.
    const SaveRequest request{core::tr("%@-junk-report.csv", core::AppInfo::name()), csvFilter(), exportMessage(),
                              csvTitle()};
    runExport(
        dialogs, request, [&] { return core::JunkReport::csv(perVolume.get()); }, externalFolders_);
}

}  // namespace quorvanta::app
