// Folders that come back while the application runs: a chosen folder missing when its volume was
// scanned and there again since, and a forced root whose volume left (its folder renamed away,
// its drive unmounted) that is in place again.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "platform/fs/PathText.h"

#include <algorithm>

namespace quorvanta::app {

void AppModel::lookForReturns() {
    requireMain();
    const double now = clock().wallSeconds();
    if (!maintenance::spacedOut(now, lastReturnLook_, maintenance::kReturnLookSpacing)) return;
    lastReturnLook_ = now;
    const VolumeState::Date date = lifecycle::dateNow(clock());
    const Volumes all = volumes.get();
    for (const auto& volume : all) {
        // A network root is never probed on the main thread; its scheduled rescans take the
        // folders present then.
        if (volume->offline.get() || volume->isNetwork() || volume->scanning.get() || volume->updating.get() ||
            volume->pendingScan || date < volume->retryAfter)
            continue;
        if (!lifecycle::returnedScopes(*volume->index(), volume->root(), volume->scopes(),
                                       volume->rootWasMountPoint.value_or(false))
                 .empty())
            rescan(volume);
    }
    returnForcedRoots("");
}

void AppModel::returnForcedRoots(std::string_view under) {
    requireMain();
    bool returned = false;
    for (const std::string& root : forcedRoots_) {
        if (!under.empty() && !platform::isSameOrUnder(root, under)) continue;
        const Volumes& all = volumes.get();
        const auto listed = std::find_if(all.begin(), all.end(), [&](const auto& v) { return v->root() == root; });
        const std::shared_ptr<VolumeState> catalog = listed == all.end() ? nullptr : *listed;
        if (catalog && !catalog->offline.get()) continue;
        const auto gone = departed_.find(root);
        if (!catalog && gone == departed_.end()) continue;  // never started here: nothing to bring back
        const bool network = catalog ? catalog->isNetwork() : gone->second.network;
        const bool wasMount = catalog ? catalog->rootWasMountPoint.value_or(false) : gone->second.wasMountPoint;
        // A mount point that was one must be one again: the empty folder an unmount leaves is not
        // the drive, and scanning it would replace the drive's snapshot with an empty one.
        if (network ? under.empty() : !lifecycle::drivePresent(root, wasMount)) continue;

        auto fresh = VolumeState::create(forcedVolume(root), volumeContext_);
        Volumes list = volumes.get();
        if (catalog)
            std::replace(list.begin(), list.end(), catalog, fresh);
        else
            list.push_back(fresh);
        volumes.set(std::move(list));
        if (gone != departed_.end()) departed_.erase(gone);
        global_ = nullptr;
        start(fresh);
        returned = true;
    }
    if (returned) runSearch(false);
}

}  // namespace quorvanta::app
