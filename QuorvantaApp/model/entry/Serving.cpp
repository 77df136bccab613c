#include "QuorvantaApp/model/entry/Serving.h"

#include "QuorvantaCore/index/VolumeWatcher.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/FileSystem.h"

#include <optional>
#include <string>
#include <utility>

namespace quorvanta::app {

void serveModel(const std::shared_ptr<AppModel>& model, LocalAPIHost& host) {
    host.model = model;
    host.apply();
}

core::Connection tellUnreadableFolders(AppModel& model, std::FILE* messages) {
    return model.unreadableFound.connect(
        [messages](const std::shared_ptr<VolumeState>&, const std::vector<core::UnreadableFolder>& folders) {
            for (const core::UnreadableFolder& folder : folders)
                std::fprintf(messages, "%s\n",
                             core::tr("%@ cannot read the folder %@: %@", core::AppInfo::name(), folder.path,
                                      platform::errnoText(folder.error))
                                 .c_str());
            std::fflush(messages);
        });
}

void launchModel(const std::shared_ptr<AppModel>& model, LocalAPIHost& host, const Prefs& prefs, bool rootsForced,
                 std::FILE* messages) {
    serveModel(model, host);
    if (const std::optional<std::string>& error = host.error.get(); error && messages) {
        std::fprintf(messages, "%s\n", error->c_str());
        std::fflush(messages);
    }
    if (prefs.configured() || rootsForced) model->startScans();
}

QuitSequence::QuitSequence(std::shared_ptr<AppModel> model, LocalAPIHost& host, platform::MainQueue& main,
                           ProcessEnd end)
    : model_(std::move(model)), host_(host), main_(main), end_(std::move(end)) {}

bool QuitSequence::request() {
    if (requested_) return false;
    requested_ = true;
    main_.beginShutdown();
    host_.stop();
    // A copy: a save never changes the list, but the copy keeps each volume alive meanwhile.
    const AppModel::Volumes volumes = model_->volumes.get();
    // A change made just before the quit may still wait in the kernel or in a stream's latency:
    // it reaches the watchers now, so their flush applies it before the save.
    model_->events()->drain();
    for (const auto& volume : volumes) {
        if (volume->scanning.get() || volume->offline.get()) continue;
        if (volume->watcher) volume->watcher->flush();
        model_->saveSnapshot(volume, true);
    }
    end_.finish(model_.get(), 0);
    return true;
}

}  // namespace quorvanta::app
