// AppModel's global name order: when it is rebuilt, where it is saved, when it is installed.
#include "QuorvantaApp/model/app/AppModel.h"

#include "QuorvantaApp/model/search/GlobalOrderFormat.h"
#include "QuorvantaApp/model/search/GlobalRebuildRule.h"

#include <algorithm>

namespace quorvanta::app {

bool AppModel::anyScanning() const {
    requireMain();
    const Volumes& all = volumes.get();
    return std::any_of(all.begin(), all.end(), [](const auto& volume) { return volume->scanning.get(); });
}

void AppModel::rewriteTakenGlobalOrder() {
    if (!global_ || !global_->takenFromUnder() || globalTakenTold_.lock() == global_) return;
    globalTakenTold_ = global_;
    const std::filesystem::path file = dataFolder_ / global_order_file::kFileName;
    fileChangedElsewhere.emit(ChangedFile{"", file.string()});
    if (!persist_) return;
    globalBuilding_ = true;
    bg_.async([weak = weak_from_this(), &main = main_, work = work_, order = global_, file] {
        GlobalOrderWrite written = writeGlobalOrderOnBg(order, file, weak, *work);
        main.post([weak, order, written = std::move(written), file] {
            const auto model = weak.lock();
            if (!model) return;
            if (model->global_ == order) model->global_ = written.order;
            model->globalBuilding_ = false;
            model->globalOrderWritten(file, written.outcome);
        });
    });
}

void AppModel::maintainGlobal() {
    requireMain();
    if (!globalBuilding_) rewriteTakenGlobalOrder();
    // A compaction renumbers the order of its volume when it swaps its index in.
    if (volumes->size() < 2 || anyScanning() || anyCompacting() || globalBuilding_) return;
    std::vector<std::shared_ptr<core::VolumeIndex>> indexes;
    for (const auto& volume : volumes.get()) indexes.push_back(volume->index());
    if (!needsGlobalRebuild(global_.get(), indexes)) return;

    globalBuilding_ = true;
    const std::filesystem::path file = persist_ ? dataFolder_ / global_order_file::kFileName : std::filesystem::path();
    bg_.async([weak = weak_from_this(), &main = main_, work = work_, indexes = std::move(indexes), file] {
        // Each volume's name order is brought up to all its entries first: built from an order
        // that still lacks the entries added since (one within its own drift bound), the new
        // global order would keep the tail that asked for it, and every later call would build
        // it again.
        for (const auto& index : indexes)
            if (index->permutationAndCount(core::SortKey::name).second < index->count())
                index->rebuildPermutation(core::SortKey::name);
        GlobalOrderWrite written = writeGlobalOrderOnBg(GlobalOrder::build(indexes), file, weak, *work);
        main.post([weak, written = std::move(written), file] {
            const auto model = weak.lock();
            if (!model) return;
            model->global_ = written.order;
            model->globalBuilding_ = false;
            model->globalOrderWritten(file, written.outcome);
            model->runSearch(false);
        });
    });
}

}  // namespace quorvanta::app
