// Drives that come and go: the mount observation, its two handlers, and the new-drive list that a
// mounted drive without source settings joins.
//
// Every mount and unmount of the system is looked at, not only those under the drive folders: a
// volume's root may be a drive mounted at /data or /srv, or a forced root on any mount. A mount
// point that is a volume's root takes that volume out of service when it goes and brings it back
// when it appears (a drive's catalog gives way to the volume its sources build; a forced root
// returns as it was started). A root below a mount point that went is out of service when it is
// no longer there, and rescanned when the file system beneath shows a folder at its place; a root
// at or below a mount that appeared over it is rescanned.
//
// Linux reports an unmount only after the fact, so the unmount handler's removal saves the index
// from memory; its flush finds nothing to list on a drive that is gone. A drive's unmount may
// also reach the model through its watcher (a refresh finding the root missing): whichever comes
// first takes the volume out of service, and the other finds no online volume with that root.
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"

#include "platform/fs/PathText.h"

#include <algorithm>

namespace quorvanta::app {

void AppModel::observeMounts() {
    requireMain();
    const std::weak_ptr<AppModel> weak = weak_from_this();
    platform::MountEvents events;
    events.appeared = [weak](const std::string& root) {
        if (const auto model = weak.lock()) {
            model->mountAppeared(root);
            model->drivesChanged.emit();
        }
    };
    events.gone = [weak](const std::string& root) {
        if (const auto model = weak.lock()) {
            model->mountGone(root);
            model->drivesChanged.emit();
        }
    };
    if (auto observation = mountSource_->observe(main_, std::move(events)))
        observers_.push_back(std::move(observation));
}

void AppModel::mountAppeared(const std::string& root) {
    requireMain();
    if (!forcedRoots_.empty()) {
        rootsCoveredByMount(root, true);
        returnForcedRoots(root);
        return;
    }
    // The drive's catalog leaves the list; a volume built from the sources may take its place.
    Volumes list = volumes.get();
    const auto removed =
        std::erase_if(list, [&](const auto& volume) { return volume->offline.get() && volume->root() == root; });
    if (removed > 0) {
        volumes.set(list);
        global_ = nullptr;
    }
    const std::int64_t searched = generation();
    rootsCoveredByMount(root, true);
    const bool present = std::any_of(list.begin(), list.end(), [&](const auto& v) { return v->root() == root; });
    if (!present) {
        const std::vector<Candidate> all = candidates_->candidates();
        const auto found = std::find_if(all.begin(), all.end(), [&](const Candidate& c) { return c.root == root; });
        if (found != all.end()) discover(*found);
    }
    // The rows of a catalog that left must not stay on show.
    if (removed > 0 && generation() == searched) runSearch(false);
}

void AppModel::mountGone(const std::string& root) { rootsCoveredByMount(root, false); }

void AppModel::rootsCoveredByMount(const std::string& mountPoint, bool appeared) {
    requireMain();
    const Volumes all = volumes.get();
    for (const auto& volume : all) {
        if (!isListedOnline(*volume) || !platform::isSameOrUnder(volume->root(), mountPoint)) continue;
        if (appeared) {
            // What the volume indexed is hidden under the new mount.
            if (!volume->isNetwork() && !volume->scanning.get()) rescan(volume);
        } else if (volume->root() == mountPoint || volume->isNetwork() ||
                   !lifecycle::drivePresent(volume->root(), volume->rootWasMountPoint.value_or(false))) {
            removeVolume(volume);
        } else if (!volume->scanning.get()) {
            rescan(volume);  // the folder beneath the mount that went
        }
    }
}

void AppModel::discover(const Candidate& candidate) {
    requireMain();
    if (!prefs_.configured()) return;
    if (!prefs_.isKnown(candidate.key)) {
        const std::vector<Candidate>& listed = newDrives.get();
        if (std::none_of(listed.begin(), listed.end(), [&](const Candidate& c) { return c.key == candidate.key; })) {
            std::vector<Candidate> more = listed;
            more.push_back(candidate);
            newDrives.set(std::move(more));
        }
        return;
    }
    const Volumes& all = volumes.get();
    if (std::any_of(all.begin(), all.end(),
                    [&](const auto& v) { return v->root() == candidate.root && !v->offline.get(); }))
        return;
    std::shared_ptr<VolumeState> volume = makeConfiguredVolume(candidate);
    if (!volume) return;
    Volumes more = all;
    more.push_back(volume);
    volumes.set(std::move(more));
    global_ = nullptr;
    start(volume);
    runSearch(false);
}

void AppModel::refreshNewDrives() {
    requireMain();
    std::vector<Candidate> unknown;
    if (prefs_.configured())
        for (const Candidate& candidate : candidates_->candidates())
            if (!candidate.isInternal && !prefs_.isKnown(candidate.key)) unknown.push_back(candidate);
    newDrives.set(std::move(unknown));
}

void AppModel::diskImagesChanged() {
    requireMain();
    // No mount came or went, yet a loop device already mounted may now be a drive or no longer
    // be one. A known drive that now qualifies is taken as at its mount: its catalog gives way
    // and it is discovered (indexed when its source is on). A drive already indexed stays.
    if (forcedRoots_.empty() && prefs_.configured()) {
        const std::int64_t searched = generation();
        bool catalogLeft = false;
        for (const Candidate& candidate : candidates_->candidates()) {
            if (candidate.isInternal || !prefs_.isKnown(candidate.key)) continue;
            const Volumes& all = volumes.get();
            if (std::any_of(all.begin(), all.end(),
                            [&](const auto& v) { return v->root() == candidate.root && !v->offline.get(); }))
                continue;
            Volumes list = all;
            if (std::erase_if(list, [&](const auto& v) { return v->root() == candidate.root; }) > 0) {
                volumes.set(std::move(list));
                global_ = nullptr;
                catalogLeft = true;
            }
            discover(candidate);
        }
        if (catalogLeft && generation() == searched) runSearch(false);
    }
    // The unknown drives that qualify now are offered; those that no longer do are withdrawn.
    refreshNewDrives();
    drivesChanged.emit();
}

void AppModel::storeSource(const std::string& key, const SourceConfig& config) {
    SourceMap sources = prefs_.sources();
    sources[key] = config;
    prefs_.setSources(std::move(sources));
    prefs_.save(prefs_.sources(), Prefs::sourcesKey);
    std::vector<Candidate> listed = newDrives.get();
    if (std::erase_if(listed, [&](const Candidate& c) { return c.key == key; }) > 0) newDrives.set(std::move(listed));
}

void AppModel::indexNewDrive(const Candidate& candidate) {
    requireMain();
    SourceConfig config;
    config.enabled = true;
    config.whole = true;
    storeSource(candidate.key, config);
    applySources();
}

void AppModel::ignoreNewDrive(const Candidate& candidate) {
    requireMain();
    SourceConfig config;
    config.enabled = false;
    config.whole = true;
    storeSource(candidate.key, config);
}

}  // namespace quorvanta::app
