/*
 * Runs snap-replay: loads the snapshot, refuses when the root cannot be opened or when the
 * device's event-log identity differs from the saved one, then replays events from the saved event
 * id through a VolumeWatcher. The watcher's callbacks hand their results to the waiting thread
 * through a ReplayOutcome guarded by its mutex and condition variable. The wait ends when the
 * watcher reports caught up, asks for a rescan, or the time limit passes. After the watcher stops,
 * the caught-up index is compared with a fresh scan and, with save, written back with the
 * watcher's last event id.
 */
#include "quorvanta_cli/SnapReplay.h"

#include "QuorvantaCore/index/RefreshStats.h"
#include "QuorvantaCore/index/SnapshotInfo.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/index/VolumeWatcher.h"
#include "quorvanta_cli/Shared.h"
#include "quorvanta_cli/Tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>

namespace quorvanta::cli {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kListedKeys = 10;

// The event-log identity of the device holding path; "" when it has none.
std::string logIdentity(platform::EventSource& source, const std::string& path) {
    struct stat st {};
    // A failed stat gives "" just like a device with no log, so the caller's empty check covers
    // both.
    if (::stat(path.c_str(), &st) != 0) return "";
    return source.eventLogIdentity(st.st_dev).value_or("");
}

// 0 when the path is a folder this process can open, else the errno of the open.
int folderError(const std::string& path) {
    // O_DIRECTORY makes a non-folder fail with ENOTDIR, so a regular file at the root counts as a
    // failure, not as a missing volume.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::string countsLine(const core::RefreshStats& s) {
    return "listed=" + std::to_string(s.listed) + " added=" + std::to_string(s.added) +
           " removed=" + std::to_string(s.removed) + " updated=" + std::to_string(s.updated);
}

// What the watcher's callbacks report to the waiting thread; they run on the watcher's queue.
struct ReplayOutcome {
    std::mutex lock;
    std::condition_variable changed;
    core::RefreshStats lastApplied;
    bool caughtUp = false;
    std::optional<bool> rescan;  // rootMissing of the first batch that needs a rescan
};

int replay(Cli& cli, const ReplayRequest& request) {
    double t = now();
    auto loaded = core::VolumeIndex::load(request.snapshot, {});
    const double loadSeconds = now() - t;
    if (!loaded) {
        cli.out << "cannot load " << request.snapshot << '\n';
        snapshotFailure(cli, request.snapshot);
        return kFailed;
    }
    const auto& index = loaded->index;
    if (const int error = folderError(request.root)) {
        pathFailure(cli, "cannot open", request.root, error);
        // Only ENOENT counts as a lost volume; any other errno, e.g. EACCES or ENOTDIR, is a plain
        // failure.
        if (error != ENOENT) return kFailed;
        cli.out << "volume missing\n";
        return kWatchLost;
    }
    const std::string current = logIdentity(*request.source, request.root);
    if (current.empty()) {
        cli.out << "Linux keeps no file-event history, so nothing can be replayed: a rescan is needed\n";
        return kNotOk;
    }
    // Because an empty current identity has already returned, a snapshot saved with an empty
    // identity never matches.
    if (current != loaded->info.fseUUID) {
        cli.out << "file-event log changed (" << loaded->info.fseUUID << " -> " << current << "): a rescan is needed\n";
        return kNotOk;
    }

    ReplayOutcome outcome;  // outlives the watcher, whose callbacks use it
    core::VolumeWatcher watcher(index, request.root, {}, loaded->info.eventID, 500ms, request.source);
    watcher.onApplied = [&](const core::RefreshStats& stats) {
        const std::lock_guard hold(outcome.lock);
        // Each call replaces what an earlier call stored, so the printed counts are those of the
        // last call.
        outcome.lastApplied = stats;
    };
    watcher.onCaughtUp = [&] {
        const std::lock_guard hold(outcome.lock);
        outcome.caughtUp = true;
        outcome.changed.notify_all();
    };
    // Only recorded here: the watcher cannot be stopped from its own callback, and the outcome
    // is printed by this thread.
    watcher.onNeedsRescan = [&](bool rootMissing) {
        const std::lock_guard hold(outcome.lock);
        if (!outcome.rescan) outcome.rescan = rootMissing;
        outcome.changed.notify_all();
    };

    t = now();
    watcher.start();
    core::RefreshStats applied;
    std::optional<bool> rescan;
    bool caughtUp = false;
    {
        std::unique_lock hold(outcome.lock);
        // The predicate covers spurious wakeups and a callback that fired before the wait began;
        // after timeLimit the wait returns with whatever is set.
        outcome.changed.wait_for(hold, request.timeLimit, [&] { return outcome.caughtUp || outcome.rescan; });
        // Copied while the lock is held, so the printing below reads no field a callback may still
        // be writing.
        applied = outcome.lastApplied;
        rescan = outcome.rescan;
        caughtUp = outcome.caughtUp;
    }
    const double replaySeconds = now() - t;
    // A rescan request wins even when caught up was also reported.
    if (rescan || !caughtUp) {
        watcher.stop();
        if (rescan) {
            cli.out << (*rescan ? "volume missing" : "events dropped for a whole root: the volume needs a rescan")
                    << '\n';
            return kWatchLost;
        }
        cli.out << "history replay timed out\n";
        return kNotDelivered;
    }
    cli.out << "load=" << fmt(loadSeconds * 1000) << " ms, replay since " << loaded->info.eventID << ": "
            << fmt(replaySeconds) << " s -> " << countsLine(applied) << "; now " << index->count() << " entries ("
            << index->deletedCount() << " tombstones)\n";
    // Stopped before the fresh scan, so events no longer change the index while it is dumped, and
    // lastEventID is final when saved.
    watcher.stop();

    const int status = compareWithFreshScan(cli, *index, request.root, true);
    if (request.save) {
        core::SnapshotInfo info;
        info.uuid = loaded->info.uuid;
        info.fseUUID = current;
        info.root = request.root;
        // The watcher's last event id, so a later replay resumes after the events applied here.
        info.eventID = watcher.lastEventID();
        info.savedAt = std::chrono::system_clock::now();
        info.storeID = index->storeID();
        cli.out << "saved: " << (index->save(request.snapshot, info) ? "true" : "false") << '\n';
    }
    return status;
}

}  // namespace

int snapReplay(Cli& cli, const ReplayRequest& request) {
    try {
        return replay(cli, request);
    } catch (const RunEnd& end) {  // the fresh scan could not run
        return end.status;
    }
}

int compareWithFreshScan(Cli& cli, const core::VolumeIndex& caughtUp, const std::string& root, bool replayLabels) {
    const std::set<std::string> a = dump(caughtUp);
    const std::set<std::string> b = dump(*build(cli, {root}));
    std::vector<std::string> difference;
    // Both std::sets are sorted, as set_symmetric_difference needs, and so is the result: {x,y}
    // against {y,z} gives {x,z}, a count of 2.
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(difference));
    cli.out << "DIFF vs fresh scan: " << difference.size();
    if (replayLabels) cli.out << " (replayed " << a.size() << ", fresh " << b.size() << ")";
    cli.out << '\n';
    for (std::size_t i = 0; i < difference.size() && i < kListedKeys; ++i) {
        cli.out << "  ";
        // Every key in the difference is in exactly one set, so membership in the replayed set
        // names its side.
        if (replayLabels) cli.out << (a.contains(difference[i]) ? "only replayed: " : "only fresh: ");
        cli.out << difference[i] << '\n';
    }
    return difference.empty() ? kSuccess : kDifferent;
}

}  // namespace quorvanta::cli
