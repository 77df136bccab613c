// The data folder's files gone wrong, as the user is told of them. A save that fails: the file's
// failure stands until a save writes it, is told once (saveFailed), shows on the chip of the
// volume whose file it is, and the quit writes the file again (retryFailedSaves), so that a
// failure still standing at the end is said and ends the process with status 1, as a snapshot's
// does. A snapshot that could not be read: told once when its volume starts (Start.cpp).
#include "QuorvantaApp/model/app/AppModel.h"

#include "QuorvantaApp/model/search/GlobalOrderFormat.h"
#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/ScanTimes.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <utility>

namespace quorvanta::app {

std::string AppModel::SaveFailure::text() const {
    if (volume.empty()) return core::tr("%@ could not save %@: %@", core::AppInfo::name(), file, reason);
    return core::tr("The index of “%@” could not be saved to %@: %@", volume, file, reason);
}

std::string AppModel::UnreadableSnapshot::text() const {
    return core::tr("The index of “%@” could not be read from %@: %@; it is built again.", volume, file, reason);
}

std::string AppModel::ChangedFile::text() const {
    const std::string app = core::AppInfo::name();
    if (volume.empty())
        return core::tr("%@ was changed by another program while %@ was using it. %@ keeps what it had read and "
                        "writes the file again at the next save; to restore a backup of the data folder, quit %@ first.",
                        file, app, app, app);
    return core::tr("The index of “%@” (%@) was changed by another program while %@ was using it. %@ keeps what it "
                    "had read and writes the file again at the next save; to restore a backup of the data folder, "
                    "quit %@ first.",
                    volume, file, app, app, app);
}

void AppModel::saveEnded(const std::string& file, const std::error_code& failure, VolumeState* volume,
                         std::function<std::error_code()> retry) {
    requireMain();
    if (!failure) {
        failedSaves_.erase(file);
    } else {
        SaveFailure now{volume ? volume->name() : std::string(), file, failure.message()};
        const auto standing = failedSaves_.find(file);
        const bool told = standing != failedSaves_.end() && standing->second.failure.text() == now.text();
        failedSaves_.insert_or_assign(file, StandingFailure{now, std::move(retry)});
        if (!told) saveFailed.emit(now);
    }
    if (volume) showSaveFailure(*volume);
}

void AppModel::audioSaveEnded(const std::shared_ptr<VolumeState>& volume, const std::error_code& failure) {
    // Written again by the quit from the volume's table then, while the volume is there.
    saveEnded(core::audioPath(volume->snapshotPath()), failure, volume.get(),
              [weakVolume = std::weak_ptr<VolumeState>(volume)] {
                  std::error_code again;
                  if (const auto owner = weakVolume.lock()) owner->index()->saveAudio(owner->snapshotPath(), again);
                  return again;
              });
}

void AppModel::showSaveFailure(VolumeState& volume) {
    std::optional<std::string> text;
    for (const std::string& file : {volume.snapshotPath(), core::audioPath(volume.snapshotPath())})
        if (const auto standing = failedSaves_.find(file); standing != failedSaves_.end()) {
            text = standing->second.failure.text();
            break;
        }
    if (volume.saveFailure.get() != text) volume.saveFailure.set(std::move(text));
}

void AppModel::fileSaveEnded(const std::string& file, const std::error_code& failure,
                             std::function<std::error_code()> retry) {
    saveEnded(file, failure, nullptr, std::move(retry));
}

std::vector<AppModel::SaveFailure> AppModel::retryFailedSaves() {
    requireMain();
    std::vector<std::pair<std::string, std::function<std::error_code()>>> again;
    for (const auto& [file, standing] : failedSaves_)
        if (standing.retry) again.emplace_back(file, standing.retry);
    for (auto& [file, retry] : again) {
        const std::error_code failure = retry();
        VolumeState* owner = nullptr;
        for (const auto& volume : volumes.get())
            if (core::audioPath(volume->snapshotPath()) == file) owner = volume.get();
        saveEnded(file, failure, owner, std::move(retry));
    }
    std::vector<SaveFailure> standing;
    for (const auto& [file, failed] : failedSaves_)
        if (failed.retry) standing.push_back(failed.failure);
    return standing;
}

std::error_code AppModel::writeScanTimes() {
    if (scanTimesToSave_.empty()) return {};
    const std::filesystem::path file = dataFolder_ / core::ScanTimes::fileName;
    core::ScanTimes times = core::ScanTimes::load(file);
    for (const auto& [uuid, date] : scanTimesToSave_) times.times[uuid] = date;
    std::error_code failure;
    if (times.save(file, failure)) scanTimesToSave_.clear();
    return failure;
}

AppModel::GlobalOrderWrite AppModel::writeGlobalOrderOnBg(std::shared_ptr<const GlobalOrder> order,
                                                          const std::filesystem::path& file,
                                                          const std::weak_ptr<AppModel>& model, WorkInFlight& work) {
    GlobalOrderWrite out{std::move(order), std::nullopt};
    if (!out.order || file.empty() || model.expired() || !work.beginWrite()) return out;
    std::error_code failure;
    out.order = out.order->persisted(file, failure);
    work.endWrite();
    out.outcome = failure;
    return out;
}

void AppModel::globalOrderWritten(const std::filesystem::path& file, const std::optional<std::error_code>& outcome) {
    // A failure stands until the order is written; the quit writes it again.
    if (outcome) saveEnded(file.string(), *outcome, nullptr, [this] { return writeGlobalOrder(); });
}

std::error_code AppModel::writeGlobalOrder() {
    // An order replaced or dropped meanwhile leaves nothing unsaved: its successor is written
    // when it is built. One whose file another program changed is written again.
    if (!persist_ || !global_ || global_->isFileBacked()) return {};
    std::error_code failure;
    std::shared_ptr<const GlobalOrder> saved = global_->persisted(dataFolder_ / global_order_file::kFileName, failure);
    if (!failure) global_ = std::move(saved);
    return failure;
}

}  // namespace quorvanta::app
