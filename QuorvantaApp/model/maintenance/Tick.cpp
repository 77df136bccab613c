// The maintenance timer and tick: folders back in place, replaced indexes let go, the content
// index's condition and the folders polled beyond the watch limit, then counters, the network
// schedule, sort orders, reconcile, saves and compaction of each online volume, then the global
// order, the idle trim of the heap and at most one search.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaCore/index/RescanSchedule.h"
#include "QuorvantaCore/index/VolumeWatcher.h"

#include <algorithm>
#include <chrono>

namespace quorvanta::app {
namespace {

double wallSecondsOf(VolumeState::Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

// Queues the next firing; a firing whose model is gone ends the chain.
void postTick(platform::MainQueue& main, std::weak_ptr<AppModel> weak) {
    main.postAfter(maintenance::kTickPeriod, [&main, weak] {
        const auto model = weak.lock();
        if (!model) return;
        postTick(main, weak);
        model->tick();
    });
}

}  // namespace

void AppModel::scheduleTick() { postTick(main_, weak_from_this()); }

void AppModel::tick() {
    requireMain();
    lookForReturns();
    // A content search shown is answered again when the content index's condition changed.
    const bool contentChanged = maintainContentHealth();
    releaseRetired();
    // Changes of the list made while the tick runs count from the next tick.
    const Volumes all = volumes.get();
    publishPolled(all);
    if (all.empty()) {
        maintainGlobal();
        if (contentChanged) runSearch(false);
        return;
    }
    bool changed = false;
    for (const auto& volume : all) {
        if (volume->offline.get()) continue;
        const core::VolumeIndex& index = *volume->index();
        const bool scanning = volume->scanning.get();

        if (const std::int64_t live = index.liveCount(); live != volume->count.get()) {
            volume->count.set(live);
            changed = true;
        }
        if (scanning) volume->seconds.set(index.scanSeconds());
        // A scan's appends reach the results through the count; its other changes wait.
        if (const std::int64_t mutations = index.mutations(); mutations != volume->lastMutations) {
            if (!scanning) changed = true;
            volume->lastMutations = mutations;
        }
        if (const std::uint64_t version = index.audioVersion(); version != volume->lastAudioVersion) {
            volume->lastAudioVersion = version;
            changed = true;
        }
        publishUnreadable(volume);
        publishFileChanges(volume);
        maintainAudio(volume);
        if (volume->isNetwork()) maintainSchedule(volume);
        maintainContent(volume);
        maintainSortOrders(volume);
        maintainPersisted(volume);
        maintainCompaction(volume);
    }
    maintainGlobal();
    maintainMemory(changed);
    // A change the last search started already read needs no search of its own.
    if (contentChanged) {
        runSearch(false);
    } else if (changed) {
        refreshSearchIfChanged();
    }
}

void AppModel::publishFileChanges(const std::shared_ptr<VolumeState>& volume) {
    const core::VolumeIndex& index = *volume->index();
    const ChangedFile changed{volume->name(), volume->snapshotPath()};
    // One change of the file breaks the leases of the arrays and of the sort orders alike; it is
    // told once, and again only after a save has written the file.
    if (const std::uint64_t changes = index.fileChanges(); changes != volume->lastFileChanges) {
        const bool more = changes > volume->lastFileChanges;
        volume->lastFileChanges = changes;
        if (more && !volume->changedElsewhere.get()) fileChangedElsewhere.emit(changed);
    }
    std::optional<std::string> shown;
    if (index.fileChangesUnsaved()) shown = changed.text();
    if (volume->changedElsewhere.get() != shown) volume->changedElsewhere.set(std::move(shown));
}

void AppModel::publishUnreadable(const std::shared_ptr<VolumeState>& volume) {
    const core::VolumeIndex& index = *volume->index();
    const std::uint64_t version = index.unreadableVersion();
    if (version == volume->lastUnreadableVersion) return;
    volume->lastUnreadableVersion = version;
    core::UnreadableFolders::List now = index.unreadable();
    std::vector<core::UnreadableFolder> fresh;
    const auto& before = volume->unreadable.get().folders;
    for (const core::UnreadableFolder& folder : now.folders)
        if (std::find(before.begin(), before.end(), folder) == before.end()) fresh.push_back(folder);
    volume->unreadable.set(std::move(now));
    if (!fresh.empty()) unreadableFound.emit(volume, fresh);
}

void AppModel::publishPolled(const Volumes& all) {
    std::int64_t total = 0;
    for (const auto& volume : all) {
        const bool watched = volume->watcher && !volume->offline.get();
        const auto polled = watched ? static_cast<std::int64_t>(volume->watcher->polledFolders()) : 0;
        if (polled != volume->polledFolders.get()) volume->polledFolders.set(polled);
        total += polled;
    }
    if ((total > 0) == pollingTold_) return;
    pollingTold_ = total > 0;
    pollingChanged.emit(total);
}

void AppModel::maintainSchedule(const std::shared_ptr<VolumeState>& volume) {
    const SourceMap& sources = prefs_.sources();
    const auto it = sources.find(volume->prefKey());
    if (it == sources.end() || !it->second.rescan) return;
    const VolumeState::Date now = lifecycle::dateNow(clock());
    const bool busy = volume->scanning.get() || volume->updating.get() || now < volume->retryAfter;
    if (core::RescanSchedule::isDue(*it->second.rescan, volume->lastScanned.get(), now, busy, !volume->disconnected))
        rescanNetwork(volume);
}

void AppModel::maintainSortOrders(const std::shared_ptr<VolumeState>& volume) {
    if (volume->scanning.get() || volume->maintaining || volume->compacting || volume->index()->staleKeys().empty())
        return;
    volume->maintaining = true;
    bg_.async([weak = weak_from_this(), &main = main_, volume, index = volume->index()] {
        for (const core::SortKey key : index->staleKeys()) index->rebuildPermutation(key);
        main.post([weak, volume] {
            volume->maintaining = false;
            if (const auto model = weak.lock()) model->runSearch(false);
        });
    });
}

void AppModel::maintainPersisted(const std::shared_ptr<VolumeState>& volume) {
    if (!persist_) return;  // as the rules say; spares the index's counters
    // A compaction's index takes over the volume's changes and is saved once it has them all.
    if (volume->compacting) return;
    const double now = clock().wallSeconds();
    const bool reconcileMode = volume->resume() == core::VolumeID::Resume::reconcile;
    maintenance::ReconcileFacts reconcileFacts;
    reconcileFacts.persist = persist_;
    reconcileFacts.scanning = volume->scanning.get();
    reconcileFacts.reconcileMode = reconcileMode;
    reconcileFacts.watched = volume->watcher != nullptr;
    reconcileFacts.updating = volume->updating.get();
    reconcileFacts.now = now;
    reconcileFacts.lastReconcile = wallSecondsOf(volume->lastReconcile);
    if (maintenance::reconcileDue(reconcileFacts)) {
        volume->updating.set(true);
        reconcile(volume);
    }

    const core::VolumeIndex& index = *volume->index();
    maintenance::SaveFacts saveFacts;
    saveFacts.persist = persist_;
    saveFacts.scanning = volume->scanning.get();
    saveFacts.watched = volume->watcher != nullptr;
    saveFacts.reconcileMode = reconcileMode;
    saveFacts.unsaved = index.hasUnsavedChanges();
    saveFacts.arrayBytes = index.arrayBytes();
    saveFacts.now = now;
    saveFacts.lastSave = wallSecondsOf(volume->lastSave);
    if (maintenance::saveDue(saveFacts)) saveSnapshot(volume, false);
}

}  // namespace quorvanta::app
