// The maintenance of the application model: a 0.5 s timer on the main queue runs `tick`, which
// reads each online volume's counters, publishes what changed and starts the background work
// that is due (it first looks for folders back in place, lifecycle/Returns.cpp; a compaction that
// is due is lifecycle/Compaction.cpp's); plus `clearContentIndex` (content search switched off)
// and `filesChanged` (file actions). The operations are AppModel members, one file per concern:
// Tick.cpp (the timer, the tick, the network schedule, sort orders, reconcile and saves),
// Audio.cpp, Content.cpp, FilesChanged.cpp, Memory.cpp (the idle trim of the heap). The rules
// below are pure functions, so tables test them without a clock.
//
// Rules the operations share:
// - Every time is read from the model's clock: the timer's period from its monotonic time, dates
//   (`lastScanned`, `lastSave`, `lastReconcile`, `contentLast`) from its wall time.
// - Offline catalogs take no part. A volume runs at most one job of each kind at a time, behind
//   its latch (`maintaining`, `audioRunning`, `contentRunning`), set on the main thread when the
//   job is queued and cleared there when it ends.
// - Jobs hold the index strongly and the volume state and the model weakly (the sort-order job
//   holds its state), and post their results to the main queue, where a result whose state or
//   model is gone changes nothing.
// - A tick in which nothing changed and nothing is due queues no job and runs no search; a tick
//   runs at most one search, however many volumes changed.
#pragma once

#include "QuorvantaCore/content/ContentIndex.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app::maintenance {

inline constexpr std::chrono::milliseconds kTickPeriod{500};
inline constexpr double kReconcileSpacing = 300;  // seconds after the last reconcile
inline constexpr double kContentSpacing = 60;     // seconds after the last content update
inline constexpr double kContentRetryFirst = 5;   // seconds before a content update that could not write is retried
inline constexpr double kContentRetryMost = 300;  // the longest wait before such a retry
inline constexpr double kMinSaveInterval = 60;    // seconds
inline constexpr double kReturnLookSpacing = 2;   // seconds between looks for folders back in place
inline constexpr double kIdleTrimAfter = 30;        // seconds without changes before the free heap goes back
inline constexpr double kMemoryReportSpacing = 30;  // seconds between breakdowns of the memory (verbose)
inline constexpr int kAudioThreads = 4;
inline constexpr int kRefreshThreads = 4;

// Whether more than `spacing` seconds lie between `then` and `now` (wall seconds). A `then` more
// than `spacing` after `now` counts too: the clock was set back, and waiting for it to catch up
// would hold the work back for as long.
bool spacedOut(double now, double then, double spacing);

// Seconds between periodic saves of an index with this many bytes of entry arrays:
// arrayBytes × 1.4 / 500000, at least 60.
double saveInterval(std::uint64_t arrayBytes);

struct SaveFacts {
    bool persist = false;  // the model writes snapshots
    bool scanning = false;
    bool watched = false;        // the volume has a watcher
    bool reconcileMode = false;  // its snapshot resumes by reconcile
    bool unsaved = false;        // the index has unsaved changes
    std::uint64_t arrayBytes = 0;
    double now = 0;       // wall seconds
    double lastSave = 0;  // wall seconds
};
// With persisting on, a periodic save is due for a volume that is not scanning, is watched or in reconcile mode, has
// unsaved changes, and was saved more than its interval ago.
bool saveDue(const SaveFacts& facts);

struct ReconcileFacts {
    bool persist = false;
    bool scanning = false;
    bool reconcileMode = false;
    bool watched = false;
    bool updating = false;
    double now = 0;            // wall seconds
    double lastReconcile = 0;  // wall seconds
};
// With persisting on, a periodic reconcile is due for a volume in reconcile mode without a watcher, neither scanning
// nor updating, more than 300 s after its last reconcile.
bool reconcileDue(const ReconcileFacts& facts);

// Fewer deleted entries than this never start a compaction, whatever their share: a small index
// would be compacted again and again for little (at this count the deleted entries hold about
// 6 MB of arrays, with names of 30 bytes), each time with a swap, a snapshot and a search.
inline constexpr std::int64_t kCompactionFloor = 65'536;

struct CompactionFacts {
    bool busy = false;  // scanning, updating, being replaced or compacted already
    bool globalBuilding = false;
    std::int64_t entries = 0;  // the index's entries, deleted ones included
    std::int64_t deleted = 0;
};
// Whether an idle volume's index is compacted: its deleted entries reach the floor and are too
// many by the rule that refuses to resume a snapshot (VolumeIndex::tooManyDeleted), and no global
// order is being built (its rows would name the entries of the index that goes).
bool compactionDue(const CompactionFacts& facts);

struct IdleTrimFacts {
    bool trimmed = false;  // the free heap went back since the last change
    bool busy = false;     // a volume scans or compacts
    double now = 0;        // monotonic seconds
    double lastChange = 0;  // monotonic seconds of the last change seen
};
// Whether the free heap memory goes back to the system now: not yet since the last change, no
// volume scanning or compacting (their work is about to free more), and more than 30 s since that
// change.
bool idleTrimDue(const IdleTrimFacts& facts);

// Whether a volume's content update is due: its folder key changed (at once), or only its
// signature changed and the last update ended more than 60 s ago.
bool contentUpdateDue(bool keyChanged, bool signatureChanged, double now, double contentLast);

// Seconds before a volume's content update is tried again after `failures` (at least 1) in a
// row could not write: 5 s, doubled with each failure, at most 300 s.
double contentRetryDelay(int failures);

// Whether the content update of a volume whose last `failures` updates could not write is tried
// again (besides contentUpdateDue): once its delay has passed since the last one ended, or at the
// next change of the index once 5 s have passed. Never without a failure.
bool contentRetryDue(int failures, bool signatureChanged, double now, double contentLast);

// The content folders one volume indexes.
struct ContentScope {
    std::vector<std::string> folders;     // in the order of the preferences
    std::string key;                      // the folders sorted and joined with "\n"; "" for none
    std::vector<std::string> innerRoots;  // the other volumes' roots below this one
};
// The content folders (raw bytes, compared by whole components) that lie in or below `root` and
// in or below none of `otherRoots` that lie below `root` (other volumes nested in this one, which
// index their own folders); those nested roots are the result's `innerRoots`.
ContentScope contentScope(const std::string& root, const std::vector<std::string>& contentFolders,
                          const std::vector<std::string>& otherRoots);

// The content signature: the key, "|", the entry count, "|", the mutation counter.
std::string contentSignature(const std::string& key, std::uint32_t entries, std::int64_t mutations);

// The user's words for the content index's condition, in the interface language: why content
// search is not available, that an update could not write it (and content searches are refused
// until one can), or that a damaged database is being (or has been) built again and where it was
// kept. None for an index that was never found damaged and can search.
std::optional<std::string> contentNotice(const core::ContentIndex::Health& health);

}  // namespace quorvanta::app::maintenance
