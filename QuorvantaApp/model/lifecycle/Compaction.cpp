// Compaction of a volume's index while it stays in service. An index keeps the slot of every
// entry removed from the file system, so a volume whose files keep changing grows without end;
// once its deleted entries pass the share and the floor of maintenance::compactionDue, its live
// entries are copied into a fresh index on the scan queue (VolumeIndex::compacted, which also
// renumbers the sort orders and the audio table), and a successor state over that index takes
// the volume's place in the list, as a finished rescan does. Searches go on over the old index
// until the swap, and the old state (with its index) stays readable for the result sets that
// hold it; once none does, the index is released on the scan queue (releaseRetired), since
// unmapping its memory would hold up the main thread.
//
// No change is lost: the old index records the folders its refreshes change after the copy; they
// are refreshed on the fresh index before the swap and once more when the old index hands over,
// after which every refresh of the old one (a watcher's apply or a file action that took it
// before the swap) is made on the fresh one. The watcher stays open and follows the fresh index.
// The global order is renumbered with the index, so name-ordered searches keep using it.
//
// Saves: the tick saves neither the volume while it compacts nor the successor before the
// hand-over, and a handed-over index refuses to save, so no save of the old index lands after
// one of the fresh index. The successor's snapshot and audio table (whose side file names the
// old store id) are written after the hand-over; a synchronous save (quit, removal) makes the
// hand-over itself first.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaApp/model/search/GlobalOrderFormat.h"
#include "QuorvantaCore/index/VolumeWatcher.h"
#include "platform/diagnostics/Verbose.h"

#include <algorithm>

namespace quorvanta::app {

// What a compaction made, on its way to the main thread.
struct AppModel::CompactionMade {
    std::optional<core::VolumeIndex::Compacted> compacted;
    // The global order as it was when the compaction started, and renumbered for its index.
    std::shared_ptr<const GlobalOrder> global;
    std::shared_ptr<const GlobalOrder> renumbered;
};

bool AppModel::anyCompacting() const {
    const Volumes& all = volumes.get();
    return std::any_of(all.begin(), all.end(), [](const auto& volume) { return volume->compacting; });
}

void AppModel::maintainCompaction(const std::shared_ptr<VolumeState>& volume) {
    const core::VolumeIndex& index = *volume->index();
    maintenance::CompactionFacts facts;
    // A sort order built meanwhile would be built again for the fresh index.
    facts.busy = volume->scanning.get() || volume->updating.get() || volume->pendingScan || volume->compacting ||
                 volume->maintaining;
    facts.globalBuilding = globalBuilding_;
    facts.entries = index.count();
    facts.deleted = index.deletedCount();
    if (!maintenance::compactionDue(facts)) return;

    volume->compacting = true;
    bg_.async([weak = weak_from_this(), &main = main_, volume, index = volume->index(), global = global_] {
        auto made = std::make_shared<CompactionMade>();
        made->compacted = index->compacted();
        if (made->compacted) {
            const core::VolumeIndex& fresh = *made->compacted->index;
            // What changed during the copy reaches the fresh index before it serves a search.
            index->passOnChanges(*made->compacted->index, maintenance::kRefreshThreads);
            made->global = global;
            if (global) made->renumbered = global->remapped(index->storeID(), fresh.storeID(), made->compacted->remap);
            made->compacted->remap = {};
        }
        main.post([weak, volume, made] {
            const auto model = weak.lock();
            if (model)
                model->compactionMade(volume, *made);
            else if (made->compacted)
                volume->index()->dropCompaction();
        });
    });
}

void AppModel::compactionMade(const std::shared_ptr<VolumeState>& volume, const CompactionMade& made) {
    requireMain();
    volume->compacting = false;
    if (!made.compacted) return;
    const std::shared_ptr<core::VolumeIndex>& from = volume->index();
    // A volume that left, or that a rescan or catch-up began on meanwhile, keeps its index; the
    // fresh one is dropped (a later tick may compact again).
    if (!isListedOnline(*volume) || volume->pendingScan || volume->scanning.get() || volume->updating.get()) {
        from->dropCompaction();
        return;
    }
    const std::shared_ptr<VolumeState> fresh = VolumeState::successor(*volume, made.compacted->index);
    fresh->compacting = true;
    fresh->compactedFrom = from;
    if (volume->watcher) {
        fresh->watcher = std::move(volume->watcher);
        fresh->watcher->follow(fresh->index());
    }
    Volumes list = volumes.get();
    *std::find(list.begin(), list.end(), volume) = fresh;
    volumes.set(std::move(list));
    retired_.push_back(from);
    if (global_ == made.global) global_ = made.renumbered;

    const std::filesystem::path file =
        persist_ && global_ ? dataFolder_ / global_order_file::kFileName : std::filesystem::path();
    bg_.async([weak = weak_from_this(), &main = main_, work = work_, fresh, from, order = global_, file] {
        from->handOver(fresh->index(), maintenance::kRefreshThreads);
        GlobalOrderWrite written = writeGlobalOrderOnBg(order, file, weak, *work);
        main.post([weak, fresh, order, written = std::move(written), file] {
            const auto model = weak.lock();
            if (!model) return;
            model->compactionHandedOver(fresh, order, written.order);
            model->globalOrderWritten(file, written.outcome);
        });
    });
    runSearch(false);
}

void AppModel::releaseRetired() {
    for (auto it = retired_.begin(); it != retired_.end();) {
        // Held by nothing else, nothing can take it again: its last reference goes on `bg`.
        if (it->use_count() > 1) {
            ++it;
            continue;
        }
        // What the refreshes and the compaction freed in the heap goes back as well.
        std::shared_ptr<core::VolumeIndex> index = std::move(*it);
        it = retired_.erase(it);
        freeMemory(std::move(index), true, platform::verbose(), "after a compaction");
    }
}

void AppModel::compactionHandedOver(const std::shared_ptr<VolumeState>& fresh,
                                    const std::shared_ptr<const GlobalOrder>& order,
                                    const std::shared_ptr<const GlobalOrder>& saved) {
    requireMain();
    if (order && global_ == order) global_ = saved;
    if (!fresh->compactedFrom) return;  // a synchronous save made the hand-over and wrote the files
    fresh->compacting = false;
    fresh->compactedFrom.reset();
    if (!isListedOnline(*fresh)) return;
    saveSnapshot(fresh, false);
    if (persist_)
        audioQueue_.async([weak = weak_from_this(), &main = main_, work = work_, weakVolume = std::weak_ptr<VolumeState>(fresh),
                           index = fresh->index(), path = fresh->snapshotPath()] {
            if (!work->beginWrite()) return;
            std::error_code failure;
            const bool tried = index->saveAudio(path, failure) || failure;
            work->endWrite();
            if (tried)
                main.post([weak, weakVolume, failure] {
                    const auto model = weak.lock();
                    const auto volume = weakVolume.lock();
                    if (model && volume) model->audioSaveEnded(volume, failure);
                });
        });
    refreshSearchIfChanged();
}

}  // namespace quorvanta::app
