/*
 * Connects a model to a served run. It hands the model to the local API host, reports the model's
 * trouble signals as lines on a message stream, and quits in a fixed order. Each tell function
 * connects one model signal to a printer and returns the connection to the caller. launchModel
 * serves first, then reports host and settings problems, subscribes to save failures and only then
 * starts scans. QuitSequence::request stops the host, drains pending file events, saves each idle
 * online volume and the global order, retries earlier failed saves and ends the process with 1 if
 * any save failed.
 */
#include "QuorvantaApp/model/entry/Serving.h"

#include "QuorvantaApp/model/maintenance/Maintenance.h"
#include "QuorvantaApp/model/prefs/SettingsNotice.h"
#include "QuorvantaApp/model/search/GlobalOrderFormat.h"
#include "QuorvantaCore/index/UnreadableFolders.h"
#include "QuorvantaCore/index/VolumeWatcher.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "QuorvantaCore/util/Format.h"

#include <optional>
#include <string>
#include <utility>

namespace quorvanta::app {

void serveModel(const std::shared_ptr<AppModel>& model, LocalAPIHost& host) {
    host.model = model;
    host.apply();
}

namespace {

void tell(std::FILE* messages, const std::string& line) {
    // A null stream silences every report instead of failing.
    if (!messages) return;
    std::fprintf(messages, "%s\n", line.c_str());
    std::fflush(messages);
}

}  // namespace

platform::Connection tellUnreadableFolders(AppModel& model, std::FILE* messages) {
    return model.unreadableFound.connect(
        [messages](const std::shared_ptr<VolumeState>&, const std::vector<core::UnreadableFolder>& folders) {
            // Each unreadable folder gets a line of its own; the volume argument is not used.
            for (const core::UnreadableFolder& folder : folders)
                tell(messages, core::tr("%@ cannot read the folder %@: %@", core::AppInfo::name(), folder.path,
                                        core::unreadableReason(folder.error)));
        });
}

platform::Connection tellPolledFolders(AppModel& model, std::FILE* messages) {
    return model.pollingChanged.connect([messages](std::int64_t folders) {
        // A positive count is the number of folders that fell back to polling; zero means every
        // folder is watched live again.
        if (folders > 0)
            tell(messages,
                 core::tr("%@ has reached the system’s limit of watched folders (fs.inotify.max_user_watches); "
                          "folders checked only once a minute instead: %@. Raising the limit makes them live.",
                          core::AppInfo::name(), core::Format::count(folders, core::Lang::locale())));
        else
            tell(messages, core::tr("%@ watches every folder live again.", core::AppInfo::name()));
    });
}

platform::Connection tellContentTrouble(AppModel& model, std::FILE* messages) {
    const auto told = [messages](const core::ContentIndex::Health& health) {
        if (const std::optional<std::string> notice = maintenance::contentNotice(health)) tell(messages, *notice);
    };
    const core::ContentIndex::Health& now = model.contentHealth.get();
    // Health that already shows damage or a state other than ready is told once at connect time,
    // so trouble from before the connection is reported too; later changes come through the
    // signal.
    if (now.damages > 0 || now.state != core::ContentIndex::State::ready) told(now);
    return model.contentTrouble.connect(told);
}

platform::Connection launchModel(const std::shared_ptr<AppModel>& model, LocalAPIHost& host, const Prefs& prefs,
                                 bool rootsForced, std::FILE* messages, const platform::FileSettings* settingsFile) {
    serveModel(model, host);
    // The host's error is read after apply, so it reflects the setup just done.
    if (const std::optional<std::string>& error = host.error.get()) tell(messages, *error);
    // After the model and the host have read what they need, so a value they could not use is
    // among what is told.
    if (settingsFile)
        if (const auto warning = settingsWarning(*settingsFile)) tell(messages, *warning);
    platform::Connection saves =
        model->saveFailed.connect([messages](const AppModel::SaveFailure& failure) { tell(messages, failure.text()); });
    // Scans start only when sources are configured or roots were forced; otherwise the model is
    // served without scanning.
    if (prefs.configured() || rootsForced) model->startScans();
    return saves;
}

platform::Connection tellUnreadableSnapshots(AppModel& model, std::FILE* messages) {
    return model.snapshotUnreadable.connect(
        [messages](const AppModel::UnreadableSnapshot& snapshot) { tell(messages, snapshot.text()); });
}

platform::Connection tellChangedFiles(AppModel& model, std::FILE* messages) {
    return model.fileChangedElsewhere.connect(
        [messages](const AppModel::ChangedFile& changed) { tell(messages, changed.text()); });
}

QuitSequence::QuitSequence(std::shared_ptr<AppModel> model, LocalAPIHost& host, platform::MainQueue& main,
                           ProcessEnd end, std::FILE* messages)
    : model_(std::move(model)), host_(host), main_(main), end_(std::move(end)), messages_(messages) {}

bool QuitSequence::request() {
    // A second request does nothing and returns false, so a quit asked for from several places
    // runs once.
    if (requested_) return false;
    requested_ = true;
    // Shutdown begins and the host stops before anything is saved.
    main_.beginShutdown();
    host_.stop();
    // A copy: a save never changes the list, but the copy keeps each volume alive meanwhile.
    const AppModel::Volumes volumes = model_->volumes.get();
    // A change made just before the quit may still wait in the kernel or in a stream's latency:
    // it reaches the watchers now, so their flush applies it before the save.
    model_->events()->drain();
    bool failed = false;
    for (const auto& volume : volumes) {
        // Scanning and offline volumes are not saved here. Each other volume's watcher is flushed
        // before its snapshot, so the changes just drained are included.
        if (volume->scanning.get() || volume->offline.get()) continue;
        if (volume->watcher) volume->watcher->flush();
        if (const auto failure = model_->saveSnapshot(volume, true)) {
            failed = true;
            tell(messages_, failure->text());
        }
    }
    // The global order is written only when the model has one that reports takenFromUnder. A
    // failure is told as a SaveFailure with an empty volume name and the order file's path.
    if (model_->global() && model_->global()->takenFromUnder())
        if (const std::error_code failure = model_->writeGlobalOrder()) {
            failed = true;
            tell(messages_, AppModel::SaveFailure{"", (model_->dataFolder() / global_order_file::kFileName).string(),
                                                  failure.message()}
                                .text());
        }
    // Saves that failed earlier get one more try here, and each one that still fails counts toward
    // status 1.
    for (const AppModel::SaveFailure& failure : model_->retryFailedSaves()) {
        failed = true;
        tell(messages_, failure.text());
    }
    // Any failure above ends the process with 1, otherwise with 0; finish also winds the model
    // down first.
    end_.finish(model_.get(), failed ? 1 : 0);
    return true;
}

}  // namespace quorvanta::app
