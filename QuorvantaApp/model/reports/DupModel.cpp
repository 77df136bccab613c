/*
 * Runs one duplicate search at a time over the chosen volumes on a serial queue of its own, and
 * publishes its progress and result on the main thread. start resets the published state, builds
 * the finder and queues the run. The run's progress posts go to applyProgress and its final post
 * to finish, both reaching the model through the weak `alive_` pointer. The finder is shared
 * between the model and the run, so finish can ask whether it was cancelled.
 */
#include "QuorvantaApp/model/reports/DupModel.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "audio/dupes/DupExport.h"
#include "platform/dispatch/QueueLabels.h"

#include <algorithm>

namespace quorvanta::app {

using audio::DupGroup;
using audio::DuplicateFinder;
using audio::DupStage;

// `alive_` points back at this model; the runs hold it weakly, so their posts find nothing once
// the model is destroyed.
DupModel::DupModel(platform::MainQueue& main, std::vector<std::string> externalFolders,
                   std::optional<std::string> fpcalc)
    : main_(main),
      externalFolders_(std::move(externalFolders)),
      fpcalc_(std::move(fpcalc)),
      alive_(std::make_shared<DupModel*>(this)) {}

DupModel::~DupModel() {
    // The finder is cancelled before the queue is reset, because resetting waits for the run's
    // thread.
    if (finder_ && running.get()) finder_->cancel();
    runQueue_.reset();
}

void DupModel::start(const Volumes& volumes) {
    Volumes kept;
    for (const auto& volume : volumes) {
        if (volumeIDs->contains(volume->id()) && !volume->scanning.get() && !volume->offline.get())
            kept.push_back(volume);
    }
    // The checks come after filtering: no qualifying volume, or a run already under way, leaves
    // the last result as it was.
    if (kept.empty() || running.get()) return;

    // The last run's thread has posted its result already, so this only joins it; what it held
    // of the last run is then let go here, on the main thread.
    runQueue_.reset();
    searched_ = std::move(kept);
    running.set(true);
    // The previous result, stage records and message are cleared before the run starts, so the
    // window never mixes two runs.
    groups.set({});
    stages.set({});
    message.set("");

    // The first three stages always run: without them nothing is ever proven identical.
    DuplicateFinder::Options options;
    options.stages = {DupStage::size, DupStage::quickHash, DupStage::fullHash};
    // The user's stages are merged into a set, so the three fixed ones appear once even when also
    // ticked.
    options.stages.insert(enabled->begin(), enabled->end());
    std::vector<std::shared_ptr<core::VolumeIndex>> indexes;
    for (const auto& volume : searched_) indexes.push_back(volume->index());
    finder_ = std::make_shared<DuplicateFinder>(std::move(indexes), std::move(options));

    runQueue_ =
        std::make_unique<platform::SerialQueue>(std::string(platform::queue_labels::kDupes), platform::Qos::utility);
    // The run holds the finder by shared pointer, so it stays alive even if a later start replaces
    // `finder_`.
    runQueue_->async([finder = finder_, weak = std::weak_ptr<DupModel*>(alive_), &main = main_] {
        // Called on the finder's workers with its pool's lock held: copy the numbers into a post.
        const DuplicateFinder::ProgressFn progress = [weak, &main](const DuplicateFinder::Progress& p) {
            main.post([weak, p] {
                if (const auto self = weak.lock()) (*self)->applyProgress(p);
            });
        };
        std::vector<DupGroup> result = finder->run(progress);
        // The finder goes along with the result so that finish can tell a cancelled run from a
        // complete one.
        main.post([weak, finder, result = std::move(result)]() mutable {
            if (const auto self = weak.lock()) (*self)->finish(*finder, std::move(result));
        });
    });
}

void DupModel::applyProgress(const DuplicateFinder::Progress& p) {
    auto records = stages.get();
    // Each report replaces the stage's record; a stage counts as finished once done equals total.
    records[p.stage] = StageState{p.done, p.total, p.groups, p.done == p.total};
    stages.set(std::move(records));
}

void DupModel::finish(const DuplicateFinder& finder, std::vector<DupGroup> result) {
    const bool none = result.empty();
    groups.set(std::move(result));
    running.set(false);
    // The messages are stored as untranslated keys, so the window translates them when it shows
    // them.
    if (finder.isCancelled())
        message.set(std::string(core::trNoop("Cancelled — partial result.")));
    else if (none)
        message.set(std::string(core::trNoop("No duplicates found.")));
    else
        message.set("");
}

void DupModel::setKeep(std::int64_t group, std::int64_t member) {
    // The list is copied, changed and set back, so the change is published and observers are told.
    auto list = groups.get();
    const auto it = std::find_if(list.begin(), list.end(), [&](const DupGroup& g) { return g.id == group; });
    if (it == list.end() || member < 0 || member >= static_cast<std::int64_t>(it->members.size())) return;
    it->keep = member;
    groups.set(std::move(list));
}

std::string DupModel::displayPath(const audio::DupMember& member) const {
    // A volume number outside the searched list falls back to the bare path.
    if (member.vol < 0 || member.vol >= static_cast<std::int64_t>(searched_.size())) return member.path;
    const VolumeState& volume = *searched_[static_cast<std::size_t>(member.vol)];
    if (volume.isInternal()) return volume.displayPath(member.path);
    return volume.name() + " — " + member.path;
}

std::int64_t DupModel::surplusFiles() const {
    std::int64_t files = 0;
    // Each group adds all its members but the keeper: three copies give two surplus files.
    for (const DupGroup& group : groups.get()) files += static_cast<std::int64_t>(group.members.size()) - 1;
    return files;
}

void DupModel::exportList(bool csv, ReportDialogs& dialogs) const {
    const std::string& name = core::AppInfo::name();
    // The suggested file name and the filter follow the format: a CSV of all groups, or an M3U of
    // the surplus members.
    const SaveRequest request{csv ? core::tr("%@-duplicates.csv", name) : core::tr("%@-duplicates-surplus.m3u", name),
                              csv ? csvFilter() : m3uFilter(), exportMessage(), csv ? csvTitle() : m3uTitle()};
    runExport(
        dialogs, request,
        [&] {
            return csv ? audio::DupExport::csv(groups.get())
                       : audio::DupExport::m3u(groups.get(), audio::DupExport::Which::surplus);
        },
        externalFolders_);
}

}  // namespace quorvanta::app
