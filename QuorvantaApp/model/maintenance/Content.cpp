// Content maintenance: a volume's content folders brought into the content index on the content
// queue, and the content index emptied when content search is switched off.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaCore/content/ContentIndex.h"

#include <algorithm>

namespace quorvanta::app {

void AppModel::maintainContent(const std::shared_ptr<VolumeState>& volume) {
    requireMain();
    if (!persist_ || !content_) return;
    if (volume->scanning.get() || volume->updating.get() || volume->contentRunning) return;

    // A volume nested in this one (a drive mounted below it, catalogs included) indexes its own
    // folders; this volume's index does not enter it, so its documents are left alone here.
    std::vector<std::string> otherRoots;
    for (const auto& other : volumes.get())
        if (other != volume) otherRoots.push_back(other->root());
    maintenance::ContentScope scope = maintenance::contentScope(volume->root(), prefs_.contentFolders(), otherRoots);
    const std::shared_ptr<core::VolumeIndex>& index = volume->index();
    std::string signature = maintenance::contentSignature(scope.key, index->count(), index->mutations());
    // A volume not brought into the database that replaced a damaged one is due at once.
    const std::uint64_t damages = contentHealth->damages;
    const bool changed = signature != volume->contentSig;
    const double now = clock().wallSeconds();
    const double last = std::chrono::duration<double>(volume->contentLast.time_since_epoch()).count();
    // An update that could not write is tried again on its own, sooner than the minute between
    // updates while the index changes.
    const bool due =
        maintenance::contentUpdateDue(scope.key != volume->contentKey || volume->contentBuilt != damages, changed, now,
                                      last) ||
        maintenance::contentRetryDue(volume->contentFailures, changed, now, last);
    if (!due) return;

    volume->contentKey = std::move(scope.key);
    volume->contentSig = std::move(signature);
    volume->contentRunning = true;
    contentBusy.set(true);
    contentQueue_.async([weakModel = weak_from_this(), weakVolume = std::weak_ptr<VolumeState>(volume), &main = main_,
                         content = content_, index, root = volume->root(), folders = std::move(scope.folders),
                         inner = std::move(scope.innerRoots), damages] {
        const bool incomplete = content->update(*index, root, folders, {}, inner).incomplete;
        main.post([weakModel, weakVolume, &main, damages, incomplete] {
            if (const auto volume = weakVolume.lock()) {
                volume->contentRunning = false;
                volume->contentLast = lifecycle::dateNow(main.clock());
                volume->contentBuilt = damages;
                volume->contentFailures = incomplete ? volume->contentFailures + 1 : 0;
            }
            const auto model = weakModel.lock();
            if (!model) return;
            const Volumes& all = model->volumes.get();
            model->contentBusy.set(
                std::any_of(all.begin(), all.end(), [](const auto& listed) { return listed->contentRunning; }));
            model->contentFiles.set(model->content_->count());
            model->contentBytes.set(model->content_->bytes());
            model->runSearch(false);
        });
    });
}

bool AppModel::maintainContentHealth() {
    requireMain();
    if (!content_) return false;
    using State = core::ContentIndex::State;
    core::ContentIndex::Health health = content_->health();
    if (health.state == State::rebuilding) {
        // Rebuilt once every online volume had an update that began after this damage and ended.
        const Volumes& all = volumes.get();
        const bool built = std::all_of(all.begin(), all.end(), [&](const std::shared_ptr<VolumeState>& volume) {
            return volume->offline.get() || (volume->contentBuilt == health.damages && !volume->contentRunning);
        });
        if (built) {
            content_->rebuilt(health.damages);
            health = content_->health();
        }
    }
    const core::ContentIndex::Health before = contentHealth.get();
    if (health == before) return false;
    contentHealth.set(health);
    if (health.damages != before.damages) {
        // The database was replaced: its counts are those of the fresh one.
        contentFiles.set(content_->count());
        contentBytes.set(content_->bytes());
    }
    // Told once as it begins: a failed write is not told again for each update that fails alike.
    const auto began = [&](State state) { return health.state == state && before.state != state; };
    if (health.damages != before.damages || began(State::unavailable) || began(State::incomplete))
        contentTrouble.emit(health);
    return true;
}

void AppModel::clearContentIndex() {
    requireMain();
    // Stored under "contentFolders" by the preferences.
    prefs_.setContentFolders({});
    contentQueue_.async([weak = weak_from_this(), &main = main_, content = content_] {
        if (content) content->clear();
        main.post([weak, content] {
            const auto model = weak.lock();
            if (!model) return;
            model->contentFiles.set(0);
            model->contentBytes.set(content ? content->bytes() : 0);
            model->runSearch(false);
        });
    });
}

}  // namespace quorvanta::app
