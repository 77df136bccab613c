// Saving a volume's snapshot, now or on the scan queue; what a save that fails leaves is
// AppModelSaves.cpp's.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaCore/index/VolumeWatcher.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>

namespace quorvanta::app {
namespace {

// What one save of the index came to: written, refused (left for a later save), or failed.
struct SaveResult {
    bool saved = false;
    std::error_code failure;
};

SaveResult saveIndex(core::VolumeIndex& index, const std::string& path, const core::SnapshotInfo& info) {
    SaveResult result;
    result.saved = index.save(path, info, result.failure);
    return result;
}

}  // namespace

std::optional<AppModel::SaveFailure> AppModel::saveSnapshot(const std::shared_ptr<VolumeState>& volume, bool sync) {
    requireMain();
    if (!persist_) return std::nullopt;
    // A compacted index whose hand-over is still on its way takes it now, so that the file holds
    // every change; its audio facts are written beside it (the side file names the old index).
    const bool handedOverHere = sync && volume->compactedFrom;
    if (handedOverHere) {
        std::exchange(volume->compactedFrom, nullptr)->handOver(volume->index(), maintenance::kRefreshThreads);
        volume->compacting = false;
    }
    core::SnapshotInfo info;
    info.uuid = volume->uuid();
    // The source's identity of the root's device ("" from the live source, which has none); a
    // network root is never examined here.
    struct stat st {};
    if (!volume->isNetwork() && stat(volume->root().c_str(), &st) == 0)
        info.fseUUID = events_->eventLogIdentity(st.st_dev).value_or("");
    info.root = volume->root();
    info.eventID = volume->watcher ? volume->watcher->lastEventID() : volume->scanEventID;
    info.savedAt = lifecycle::dateNow(clock());
    info.exclHash = volume->configHash();
    info.deleted = 0;
    info.storeID = volume->index()->storeID();
    volume->lastSave = info.savedAt;
    volume->lastMutations = volume->index()->mutations();
    // The index refuses while it scans, or when entries were appended during the write; the
    // unsaved changes stay and a later save writes them, and nothing was tried. A save that fails
    // leaves the previous snapshot as it was, and its changes unsaved too.
    if (sync) {
        const SaveResult result = saveIndex(*volume->index(), volume->snapshotPath(), info);
        if (result.saved || result.failure) saveEnded(volume->snapshotPath(), result.failure, volume.get(), nullptr);
        if (handedOverHere) {
            std::error_code audioFailure;
            if (volume->index()->saveAudio(volume->snapshotPath(), audioFailure) || audioFailure)
                audioSaveEnded(volume, audioFailure);
        }
        if (!result.failure) return std::nullopt;
        return SaveFailure{volume->name(), volume->snapshotPath(), result.failure.message()};
    }
    bg_.async([weak = weak_from_this(), &main = main_, work = work_, index = volume->index(),
               weakVolume = std::weak_ptr<VolumeState>(volume), path = volume->snapshotPath(), info] {
        // The process is ending: a write not yet begun is left for the next run.
        if (!work->beginWrite()) return;
        const SaveResult result = saveIndex(*index, path, info);
        work->endWrite();
        main.post([weak, weakVolume, path, result] {
            const auto model = weak.lock();
            if (!model) return;
            ++model->backgroundSaves_;
            const auto saved = weakVolume.lock();
            if (saved && (result.saved || result.failure)) model->saveEnded(path, result.failure, saved.get(), nullptr);
        });
    });
    return std::nullopt;
}

}  // namespace quorvanta::app
