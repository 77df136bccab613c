#include "QuorvantaCore/index/VolumeWatcher.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/diagnostics/Verbose.h"
#include "platform/dispatch/QueueLabels.h"
#include "platform/fs/PathText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace quorvanta::core {

using platform::FileEvent;

namespace {

constexpr int kRefreshThreads = 4;

std::vector<std::string> scopesOrRoot(std::vector<std::string> scopes, const std::string& root) {
    if (scopes.empty()) scopes.push_back(root);
    return scopes;
}

}  // namespace

VolumeWatcher::VolumeWatcher(std::shared_ptr<VolumeIndex> index, std::string root, std::vector<std::string> scopes,
                             std::optional<std::uint64_t> since, std::chrono::milliseconds debounce,
                             std::shared_ptr<platform::EventSource> source, platform::Clock& clock)
    : index_(std::move(index)),
      root_(std::move(root)),
      scopes_(scopesOrRoot(std::move(scopes), root_)),
      source_(source ? std::move(source) : platform::processEventSource()),
      clock_(clock),
      debounce_(debounce),
      q_(std::string(platform::queue_labels::kWatch), platform::Qos::utility, clock) {
    maxID_ = applied_ = since ? *since : source_->currentId();
    historyDone_ = !since;
}

VolumeWatcher::~VolumeWatcher() {
    q_.sync([&] {
        closeStream();
        ++timerGen_;
    });
}

void VolumeWatcher::start() {
    q_.async([this] {
        if (stream_) return;
        replaying_ = true;
        auto stream = source_->open(scopes_, lastEventID(), kStreamLatency, q_,
                                    [this](const std::vector<FileEvent>& events) { handle(events); });
        {
            std::lock_guard guard(streamLock_);
            stream_ = std::move(stream);
        }
        if (!stream_) {
            if (onStartFailed) onStartFailed();
            return;
        }
        if (historyDone_) scheduleApply(platform::Clock::Duration::zero());
    });
}

void VolumeWatcher::stop() {
    q_.sync([&] {
        if (!stream_) return;
        closeStream();
        ++timerGen_;
        burstStart_.reset();
        applyCapped_ = false;
    });
}

void VolumeWatcher::flush() {
    q_.sync([&] { apply(true); });
}

void VolumeWatcher::follow(std::shared_ptr<VolumeIndex> index) {
    q_.async([this, index = std::move(index)]() mutable {
        // Here, between two applies: what the refreshes of the watched index changed since the
        // copy reaches the new one before any later change does, and the new one serves
        // searches with it from the start.
        if (index_ && index != index_) index_->handOver(index, kRefreshThreads);
        index_ = std::move(index);
    });
}

std::uint64_t VolumeWatcher::lastEventID() const {
    std::lock_guard guard(idLock_);
    return applied_;
}

bool VolumeWatcher::isCaughtUp() {
    return q_.sync([&] { return caughtUp_; });
}

std::size_t VolumeWatcher::polledFolders() const {
    std::lock_guard guard(streamLock_);
    return stream_ ? stream_->polledFolders() : 0;
}

void VolumeWatcher::closeStream() {
    std::unique_ptr<platform::EventStream> closing;
    {
        std::lock_guard guard(streamLock_);
        closing = std::move(stream_);
    }
    closing.reset();  // outside the lock: closing a stream takes the source's own lock
}

void VolumeWatcher::handle(const std::vector<FileEvent>& events) {
    if (!stream_) return;  // a batch queued before stop()
    bool endedReplay = false;
    for (const FileEvent& e : events) {
        if (e.flags & platform::kHistoryDone) {
            if (!historyDone_) endedReplay = true;
            historyDone_ = true;
            replaying_ = false;
            continue;
        }
        maxID_ = std::max(maxID_, e.id);
        if (e.flags & (platform::kMustScanSubDirs | platform::kUserDropped | platform::kKernelDropped)) {
            rec_.insert(e.path);
            if (platform::verbose())
                std::fprintf(stderr, "fsevents: rescan subtree %s flags=0x%" PRIx32 " id=%" PRIu64 "\n", e.path.c_str(),
                             e.flags, e.id);
        } else if ((e.flags & platform::kMovedFrom) && e.cookie != 0) {
            held_[e.cookie] = HeldMove{{platform::parentPath(e.path), std::string(platform::lastComponent(e.path))},
                                       clock_.now() + kMoveHold};
        } else if (!(e.flags & (platform::kRootChanged | platform::kMount | platform::kUnmount))) {
            // What a stream replays when it opens names one item per folder at most: the folder is
            // listed as a whole.
            FolderItem item(platform::parentPath(e.path),
                            replaying_ ? std::string(".") : std::string(platform::lastComponent(e.path)));
            decltype(held_)::node_type held;  // the rename's first half, for its second
            if ((e.flags & platform::kMovedTo) && e.cookie != 0) held = held_.extract(e.cookie);
            listAgain(item);
            if (held && replaying_)
                listAgain(std::move(held.mapped().item));
            else if (held)
                tellMove(std::move(held.mapped().item), item);
        }
    }
    if (!historyDone_) return;
    scheduleApply(endedReplay ? platform::Clock::Duration::zero() : platform::Clock::Duration(debounce_));
}

void VolumeWatcher::scheduleApply(platform::Clock::Duration delay) {
    const auto now = clock_.now();
    if (!burstStart_) {
        // A batch within the debounce of an apply that the bound forced belongs to the same
        // burst, so a steady writer gets an apply every kMaxApplyDelay, not a little later.
        const bool burstGoesOn = cappedApplyAt_ && now - *cappedApplyAt_ < debounce_;
        burstStart_ = burstGoesOn ? *cappedApplyAt_ : now;
    }
    const auto cap = *burstStart_ + platform::Clock::Duration(kMaxApplyDelay);
    applyCapped_ = cap < now + delay;
    const auto deadline = applyCapped_ ? cap : now + delay;
    const std::uint64_t gen = ++timerGen_;
    q_.asyncAfter(std::max(deadline - now, platform::Clock::Duration::zero()), [this, gen] {
        if (gen == timerGen_) apply();
    });
}

void VolumeWatcher::releaseHeldMoves(bool all) {
    const auto now = clock_.now();
    for (auto it = held_.begin(); it != held_.end();) {
        if (!all && it->second.until > now) {
            ++it;
            continue;
        }
        // The item left the watched folders: the renames that reached it no longer hold it back.
        toldMoves_.erase(it->second.item);
        listAgain(std::move(it->second.item));
        it = held_.erase(it);
    }
}

void VolumeWatcher::listAgain(FolderItem item) {
    if (auto on = movedOn_.extract(item))
        for (FolderItem& origin : on.mapped().origins) listAgain(std::move(origin));
    told_[item.first].insert(std::move(item.second));
    dirs_.insert(std::move(item.first));
}

void VolumeWatcher::tellMove(FolderItem from, const FolderItem& to) {
    // The item's earlier places: those a rename already applied left it at, and those of renames
    // still to be applied that reached `from`.
    std::vector<FolderItem> origins;
    if (const auto on = movedOn_.find(from); on != movedOn_.end()) origins = on->second.origins;
    for (auto [it, end] = toldMoves_.equal_range(from); it != end; ++it) origins.push_back(it->second);
    for (FolderItem& origin : origins) toldMoves_.emplace(to, std::move(origin));
    toldMoves_.emplace(to, from);
    listAgain(std::move(from));
}

void VolumeWatcher::apply(bool releaseAll) {
    // A rename's first half still waiting for its second: the apply waits too, so the two are
    // applied together (and the folder its second half lands in is not listed before the first's).
    // It waits once, for the halves held now: halves that keep coming cannot hold it up for good.
    releaseHeldMoves(releaseAll);
    const auto now = clock_.now();
    for (auto it = untold_.begin(); it != untold_.end();) {
        if (!releaseAll && it->second > now) {
            ++it;
            continue;
        }
        listAgain(it->first);
        it = untold_.erase(it);
    }
    for (auto it = movedOn_.begin(); it != movedOn_.end();) {
        if (!releaseAll && it->second.until > now) {
            ++it;
            continue;
        }
        for (FolderItem& origin : it->second.origins) listAgain(std::move(origin));
        it = movedOn_.erase(it);
    }
    if (!held_.empty() && (!heldApplyUntil_ || now < *heldApplyUntil_)) {
        if (!heldApplyUntil_) {
            heldApplyUntil_ = now;
            for (const auto& [cookie, move] : held_) heldApplyUntil_ = std::max(*heldApplyUntil_, move.until);
        }
        const std::uint64_t gen = ++timerGen_;
        q_.asyncAfter(*heldApplyUntil_ - now, [this, gen] {
            if (gen == timerGen_) apply();
        });
        return;
    }
    heldApplyUntil_.reset();
    cappedApplyAt_ = applyCapped_ ? std::optional(clock_.now()) : std::nullopt;
    applyCapped_ = false;
    burstStart_.reset();
    ++timerGen_;  // an apply pending from before is covered by this one
    std::set<std::string> dirs = std::exchange(dirs_, {});
    std::set<std::string> rec = std::exchange(rec_, {});
    VolumeIndex::ToldChanges told{std::exchange(told_, {}), {}};
    for (auto& [to, from] : std::exchange(toldMoves_, {})) told.moves.push_back({from, to});
    const std::uint64_t maxID = maxID_;
    if (!dirs.empty() || !rec.empty()) {
        const RefreshStats stats = index_->refresh(dirs, rec, kRefreshThreads, &told);
        if (stats.fullRescan || stats.rootMissing) {
            if (onNeedsRescan) onNeedsRescan(stats.rootMissing);
            return;
        }
        const auto until = clock_.now() + kMoveHold;
        for (const auto& item : stats.untold) untold_.try_emplace(item, until);
        for (const ItemMove& move : stats.movedOn) {
            MovedOn& on = movedOn_[move.to];
            if (std::find(on.origins.begin(), on.origins.end(), move.from) == on.origins.end())
                on.origins.push_back(move.from);
            on.until = until;
        }
        {
            std::lock_guard guard(idLock_);
            applied_ = maxID;
        }
        if (onApplied) onApplied(stats);
    } else {
        std::lock_guard guard(idLock_);
        applied_ = maxID;
    }
    if (!caughtUp_) {
        caughtUp_ = true;
        if (onCaughtUp) onCaughtUp();
    }
    // Items a listing left as they were are taken when their wait ends, whatever else comes
    // meanwhile (a later apply schedules this again).
    if (!untold_.empty() || !movedOn_.empty()) {
        auto first = platform::Clock::TimePoint::max();
        for (const auto& [item, until] : untold_) first = std::min(first, until);
        for (const auto& [to, on] : movedOn_) first = std::min(first, on.until);
        const std::uint64_t gen = ++timerGen_;
        q_.asyncAfter(std::max(first - clock_.now(), platform::Clock::Duration::zero()), [this, gen] {
            if (gen == timerGen_) apply();
        });
    }
}

}  // namespace quorvanta::core
