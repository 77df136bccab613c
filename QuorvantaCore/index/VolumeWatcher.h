// VolumeWatcher: keeps one volume index current from a file-event stream. Each event becomes a
// folder to list again (the item's folder) or a subtree to list again (events that must be
// rescanned or were dropped); they gather in two sets and are applied through the index's
// refresh after a debounce. The watcher keeps the id of the last applied event, which its owner
// saves with the snapshot.
//
// A rename is one change: its two halves (kMovedFrom, kMovedTo with one cookie) are applied in
// the same refresh, whether they came in one batch or in two, so a search never finds a moved
// folder at both places nor at neither (the refresh shows the new place as it removes the old
// one, VolumeIndex::refresh). A first half is held
// until its second comes, at most kMoveHold (then the item left the watched folders: its folder
// is listed again), and an apply due while one is held waits for it (once, at most kMoveHold).
// A listing reads a folder as it is at that moment, which may be after a rename whose events
// are still on their way: the refresh is told which items each event named and leaves the others
// as they were, and takes those items kMoveHold later. Likewise a rename whose item was renamed
// again before it was applied: the item stays at its old place until the events of the next
// rename come (at most kMoveHold), and goes with them to where that one reached.
//
// Threads: events, timers, applies and every callback run on the watcher's own serial queue
// "quorvanta.watch"; `stop`, `flush` and `isCaughtUp` do their work synchronously on it, `follow`
// asynchronously. A callback must not call `stop`, `flush` or `isCaughtUp` (they would wait for
// the queue that runs the callback), nor destroy the watcher. `lastEventID` and `polledFolders`
// may be read from any thread. The callbacks are set before `start` and not changed while started.
#pragma once

#include "QuorvantaCore/index/RefreshStats.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/events/EventSource.h"
#include "platform/time/Clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::core {

class VolumeIndex;

class VolumeWatcher {
public:
    // The longest a pending change waits while batches keep coming: a steadily written file
    // gives batches faster than the debounce, which alone would never fire.
    static constexpr std::chrono::seconds kMaxApplyDelay{1};
    // The latency asked of the event stream.
    static constexpr std::chrono::milliseconds kStreamLatency{300};
    // The longest a rename's first half waits for its second: the halves may be posted in two
    // batches, one stream latency apart.
    static constexpr std::chrono::milliseconds kMoveHold{2 * kStreamLatency};

    // `scopes` empty: the root. `since` given: the history after it is replayed first and
    // applied in one refresh when it ends; none: the watcher starts at the source's current id
    // and is live at once. `source` null: the process's source.
    VolumeWatcher(std::shared_ptr<VolumeIndex> index, std::string root, std::vector<std::string> scopes,
                  std::optional<std::uint64_t> since, std::chrono::milliseconds debounce,
                  std::shared_ptr<platform::EventSource> source = nullptr,
                  platform::Clock& clock = platform::realClock());
    ~VolumeWatcher();
    VolumeWatcher(const VolumeWatcher&) = delete;
    VolumeWatcher& operator=(const VolumeWatcher&) = delete;

    std::function<void(const RefreshStats&)> onApplied;   // after each applied batch
    std::function<void()> onCaughtUp;                     // once, at the first apply after the replay
    std::function<void(bool rootMissing)> onNeedsRescan;  // a batch only a rescan can apply
    std::function<void()> onStartFailed;                  // the stream could not be opened (once per start)

    // Opens the stream on the queue unless one is open; returns at once.
    void start();
    // Closes the stream and cancels a pending apply; pending folders stay pending.
    void stop();
    // Applies what is pending now, whatever the timer and the replay state.
    void flush();

    std::uint64_t lastEventID() const;
    bool isCaughtUp();
    // How many folders of the scopes the source only checks from time to time, beyond the
    // system's watch limit (their changes come late); 0 while no stream is open.
    std::size_t polledFolders() const;

    // Applies the changes to `index` from now on (the index the watched one's `compacted` made);
    // returns at once. The watched index hands over to it first (VolumeIndex::handOver), on the
    // queue, so the changes applied since the copy reach it before any later one. What is pending
    // is applied there too.
    void follow(std::shared_ptr<VolumeIndex> index);
    // The index the changes are applied to: on the watcher's queue only (in a callback).
    const std::shared_ptr<VolumeIndex>& index() const { return index_; }

    const std::string& root() const { return root_; }
    const std::vector<std::string>& scopes() const { return scopes_; }

private:
    void handle(const std::vector<platform::FileEvent>& events);
    void scheduleApply(platform::Clock::Duration delay);
    // Applies what is pending; `releaseAll`: renames' first halves still held are applied as well.
    void apply(bool releaseAll = false);
    // Moves the held first halves whose wait is over (`all`: every one) to the folders to list.
    void releaseHeldMoves(bool all);
    // A folder to list, for a change told of its item (name "." the folder as a whole); with it,
    // the places a rename reaching `item` left the item at.
    void listAgain(FolderItem item);
    // A rename told (its place reached already listed again), with the earlier renames of its item
    // that reached the place it left.
    void tellMove(FolderItem from, const FolderItem& to);
    // Closes the stream, on the queue.
    void closeStream();

    std::shared_ptr<VolumeIndex> index_;  // the queue's own
    const std::string root_;
    const std::vector<std::string> scopes_;
    const std::shared_ptr<platform::EventSource> source_;
    platform::Clock& clock_;
    const platform::Clock::Duration debounce_;

    // The queue's own state; `stream_` changes only on the queue and under streamLock_, which
    // polledFolders takes to read it from other threads.
    mutable std::mutex streamLock_;
    std::unique_ptr<platform::EventStream> stream_;
    std::set<std::string> dirs_;
    std::set<std::string> rec_;
    // For each folder of dirs_, the names of the items the events told of ("." the whole folder).
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> told_;
    std::multimap<FolderItem, FolderItem> toldMoves_;  // the renames among them: to, from
    // Items a listing met with nothing told of them yet: told to the refresh once their wait ends
    // (by then their events have come, or never will).
    std::map<FolderItem, platform::Clock::TimePoint> untold_;
    // Renames whose item had moved on, by the place they reached: the places the item was left
    // at, told with the next event naming that place, or when the wait ends.
    struct MovedOn {
        std::vector<FolderItem> origins;
        platform::Clock::TimePoint until;
    };
    std::map<FolderItem, MovedOn> movedOn_;
    // Renames' first halves waiting for their second, by cookie: the item, and when the wait ends.
    struct HeldMove {
        FolderItem item;
        platform::Clock::TimePoint until;
    };
    std::map<std::uint32_t, HeldMove> held_;
    std::optional<platform::Clock::TimePoint> heldApplyUntil_;  // an apply waits for held halves till then
    std::uint64_t maxID_ = 0;
    bool historyDone_ = false;
    // From each open of the stream until its replay ends (the history-done event; a source that
    // sends none replays all along): the events name the items no listing may wait for.
    bool replaying_ = true;
    bool caughtUp_ = false;
    std::uint64_t timerGen_ = 0;
    std::optional<platform::Clock::TimePoint> burstStart_;     // the first batch waiting for an apply
    bool applyCapped_ = false;                                 // the pending apply is the bound's
    std::optional<platform::Clock::TimePoint> cappedApplyAt_;  // the last apply, when the bound forced it

    mutable std::mutex idLock_;
    std::uint64_t applied_ = 0;  // idLock_

    // Last member: destroyed first, so tasks it still runs find every other member alive.
    platform::SerialQueue q_;
};

}  // namespace quorvanta::core
