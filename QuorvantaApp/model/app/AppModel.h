// AppModel: the application's one model object. It owns the volumes (online volumes first, then
// the offline catalogs of drives that are not connected), the work queues, the search state the
// windows show and the global name order, and it runs every search (runSearch) and publishes its
// one result. The application entry creates it once, on the main thread; the headless binary and
// the desktop shell are built on it, and the windows read its published fields and call its
// operations.
//
// Construction (`create`), in order: the published fields take their first values ("showJunk"
// from the settings); when persisting, the temporaries of interrupted saves whose writer is gone
// are removed from the data folder (the application and the serving mode make the model under
// the data folder's lock, SingleInstance.h) and the content index is opened (its counts become
// `contentFiles`/`contentBytes`, its condition `contentHealth`, and its quick check is the first
// job of `contentQueue`); the queues are made and "excludedPaths" read; the volumes are
// made: one per forced root that lies in no other forced root of its mount (outermostFolders), or,
// once sources were configured, one per candidate drive with stored and enabled settings that give
// folders (`makeConfiguredVolume`, which scans the outermost of the chosen folders); without forced
// roots and when persisting, the offline catalogs are appended (`offlineCatalogs`); the preference
// subscriptions start ("indexDiskImages" among them, diskImagesChanged); the global order is loaded
// from "global.ord" when persisting; `newDrives` is filled (refreshNewDrives); the 0.5 s
// maintenance timer starts; when persisting, mounts and unmounts are observed (observeMounts). No
// scan is started. Persisting is off when the caller says so and when there is no data folder (a
// model without a home folder writes nothing anywhere).
//
// Threads and what they own:
//   main thread   every published field, `volumes`, `global`, `globalBuilding`, `focusTable`,
//                 `focusQuery`, the preference subscriptions, and every operation below unless it
//                 says otherwise (debug builds assert it). Volume states are made, changed and
//                 released there.
//   `queue`       "quorvanta.search", serial, user-initiated: the search worker (SearchWork.h),
//                 one search at a time; it reads only what runSearch captured for it.
//   `bg`          "quorvanta.scan", concurrent, utility: sort-order builds of prepareSort and
//                 global-order builds; later scans, reconciles, refreshes and background saves.
//   `netQueue`    "quorvanta.netscan", `audioQueue` "quorvanta.audio", `contentQueue`
//                 "quorvanta.content": serial, background; reachability checks of network volumes,
//                 audio indexing and content indexing.
//   `genLock`     guards `gen`, the search generation, raised by every runSearch; the worker and
//                 the publications compare their own generation with it. Held only for one read or
//                 one increment.
// Work off the main thread captures what it needs on the main thread, holds the model weakly (it
// only asks whether the model still exists, so the model is never released off the main thread)
// and posts its result to the main queue, where it is dropped when the model is gone. The main
// queue given in the dependencies must outlive the model. Releasing the model waits for the work
// already queued on its queues.
//
// Extension points for the parts built on this one: the volume lifecycle (scans, catch-ups,
// watchers, saves) adds members that use `bg`, `netQueue`, `volumeContext()` and `events()` and
// replace `volumes` through the model's own setters; the maintenance tick adds the 0.5 s timer
// (`mainQueue().postAfter`, holding the model weakly) and uses `audioQueue`, `contentQueue` and
// `contentIndex()`; mount handling adds the mount observers, `refreshNewDrives` and `newDrives`,
// and uses `makeConfiguredVolume`, `offlineCatalogs` and `candidatesProvider()`.
#pragma once

#include "QuorvantaApp/model/app/ModelField.h"
#include "QuorvantaApp/model/app/WorkInFlight.h"
#include "QuorvantaApp/model/drives/Candidates.h"
#include "QuorvantaApp/model/prefs/Category.h"
#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaApp/model/search/GlobalOrder.h"
#include "QuorvantaApp/model/search/ResultSet.h"
#include "QuorvantaApp/model/search/SearchWork.h"
#include "QuorvantaApp/model/volume/VolumeContext.h"
#include "QuorvantaApp/model/volume/VolumeState.h"
#include "QuorvantaCore/content/ContentIndex.h"
#include "QuorvantaCore/index/SortOrders.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/observe/Signal.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/events/EventSource.h"
#include "platform/settings/Settings.h"
#include "platform/volumes/ExternalDrives.h"
#include "platform/volumes/MountSource.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvanta::core {
class VolumeWatcher;
}  // namespace quorvanta::core

namespace quorvanta::app {

class AppModel : public std::enable_shared_from_this<AppModel> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Candidate = app::Candidate;
    using Volumes = std::vector<std::shared_ptr<VolumeState>>;
    using Results = std::shared_ptr<const ResultSet>;
    using CatalogLoader = std::function<std::optional<core::VolumeIndex::Loaded>(const std::string& path)>;

    static constexpr std::string_view kShowJunkKey = "showJunk";
    static constexpr std::string_view kExcludedPathsKey = "excludedPaths";
    static constexpr std::string_view kKeepOfflineKey = "keepOffline";

    // Every service from outside the model. Only `main` must be given; an unset member takes the
    // running system's service, resolved when the model is created.
    struct Dependencies {
        explicit Dependencies(platform::MainQueue& mainQueue) : main(mainQueue) {}

        // The main thread's queue; its clock is the model's clock (dates, timers, durations).
        platform::MainQueue& main;
        // Null: Prefs::shared().
        Prefs* prefs = nullptr;
        // The settings store ("showJunk", "excludedPaths"); null: the preferences' store.
        platform::Settings* defaults = nullptr;
        // Snapshots, audio tables, "global.ord"; none: the data directory (VolumeID::directory).
        // Empty turns persisting off.
        std::optional<std::filesystem::path> dataFolder;
        // The drives that can be indexed; null: the system's (SystemCandidates).
        std::shared_ptr<const CandidatesProvider> candidates;
        // Where external drives are mounted: a snapshot whose root lies in or below one becomes a
        // catalog when its drive is not connected.
        std::vector<std::string> driveFolders{platform::kExternalDriveFolders.begin(),
                                              platform::kExternalDriveFolders.end()};
        // File events; null: platform::processEventSource().
        std::shared_ptr<platform::EventSource> events;
        // The content index; empty: core::ContentIndex::shared. Asked once, and only when persisting.
        std::function<std::shared_ptr<core::ContentIndex>()> content;
        // The mount table; empty: /proc/self/mountinfo.
        std::function<VolumeContext::MountTable()> mounts;
        // How a loaded snapshot catches up; empty: defaultResumeRule over `events`.
        VolumeContext::ResumeRule resume;
        // Reads a snapshot for a catalog; empty: VolumeIndex::load without exclusions.
        CatalogLoader loadCatalog;
        // Whether a network volume's root can be reached; empty: VolumeID::isReachable. Asked on
        // `netQueue` only.
        std::function<bool(const std::string& root)> reachable;
        // Mounts and unmounts; null: platform::systemMountSource().
        std::shared_ptr<platform::MountSource> mountSource;
    };

    // Builds the model as told above. `rootsOverride`: the forced roots (the command line's
    // "--root"), empty for none. Main thread.
    static std::shared_ptr<AppModel> create(std::vector<std::string> rootsOverride, bool persist, Dependencies deps);

    AppModel(Passkey, std::vector<std::string> rootsOverride, bool persist, Dependencies deps);
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;
    ~AppModel();

    // The drives that can be indexed, their external part, and the disk-image test (Candidates.h).
    static std::vector<Candidate> candidates(const DriveProbe& probe = DriveProbe::system()) {
        return app::candidates(probe);
    }
    static std::vector<ExternalVolume> externalVolumes(const DriveProbe& probe = DriveProbe::system()) {
        return app::externalVolumes(probe);
    }
    static bool isDiskImage(const std::string& root, const DriveProbe& probe = DriveProbe::system()) {
        return app::isDiskImage(root, probe);
    }

    // A save of a file in the data folder that could not write it.
    struct SaveFailure {
        std::string volume;  // the volume's name for its own files (snapshot, audio table); else empty
        std::string file;    // the file
        std::string reason;  // the system's words for the error, as strerror gives them
        // The user's text, in the interface language, naming all three.
        std::string text() const;

        friend bool operator==(const SaveFailure&, const SaveFailure&) = default;
    };
    // A volume's snapshot that was there but could not be read: the volume is scanned afresh.
    struct UnreadableSnapshot {
        std::string volume;  // the volume's name
        std::string file;    // the snapshot file
        std::string reason;  // what was wrong (unreadableSnapshotReason, CatalogFiles.h)
        // The user's text, in the interface language, naming all three.
        std::string text() const;

        friend bool operator==(const UnreadableSnapshot&, const UnreadableSnapshot&) = default;
    };

    // A file of the data folder that another program wrote or shortened while it was mapped: the
    // model kept the bytes it had read and writes the file again at the next save.
    struct ChangedFile {
        std::string volume;  // the volume's name for its own files (snapshot, audio table); else empty
        std::string file;    // the file
        // The user's text, in the interface language.
        std::string text() const;

        friend bool operator==(const ChangedFile&, const ChangedFile&) = default;
    };

    // Fires before each change of any published field.
    core::Signal<> objectWillChange;
    // Fires on the main thread after a mount or an unmount was handled, so that a list of the
    // drives (candidatesProvider) may differ from the one read before.
    core::Signal<> drivesChanged;
    // Fires on the main thread when a save of a file in the data folder failed and its text
    // differs from that file's standing failure (a failure that repeats at every later attempt is
    // told once). A failure stands until a save writes the file; a volume's `saveFailure` shows
    // the standing failure of its snapshot, else of its audio table. The files: the snapshots,
    // the audio tables, "global.ord", "scan-times.json", and what others report through
    // fileSaveEnded (the window's search history).
    core::Signal<SaveFailure> saveFailed;
    // Fires on the main thread, once, when a volume starts whose snapshot was there but could not
    // be read. The volume is scanned afresh; its next save replaces the file.
    core::Signal<UnreadableSnapshot> snapshotUnreadable;
    // Fires on the main thread, once for each time, when the tick finds that another program wrote
    // or shortened a mapped file of a volume (its `changedElsewhere` shows it until its next save
    // writes the snapshot) or "global.ord" (written again at once).
    core::Signal<ChangedFile> fileChangedElsewhere;
    // Fires on the main thread when a listed volume publishes folders it could not read that its
    // `unreadable` did not hold before: the volume and those folders.
    core::Signal<std::shared_ptr<VolumeState>, std::vector<core::UnreadableFolder>> unreadableFound;
    // Fires on the main thread when the listed volumes begin to have folders that are only checked
    // once a minute, beyond the system's watch limit (their count, summed over the volumes), and
    // when every folder is watched again (0).
    core::Signal<std::int64_t> pollingChanged;
    // Fires on the main thread with the content index's new condition when the tick finds that a
    // damaged content database was found (once for each), or that the index became unavailable or
    // incomplete (an update could not write it; once, however many updates fail alike).
    core::Signal<core::ContentIndex::Health> contentTrouble;

private:
    // What the published fields' first values are read from; declared first, made first.
    platform::MainQueue& main_;
    Prefs& prefs_;
    platform::Settings& defaults_;

public:
    // Published fields; only the model sets them. The first six change through the setters below.
    ModelField<std::string> query{"", &objectWillChange};
    ModelField<Category> filter{Category::all(), &objectWillChange};
    ModelField<bool> browseAll{false, &objectWillChange};
    ModelField<core::SortKey> sortKey{core::SortKey::name, &objectWillChange};
    ModelField<bool> sortDesc{false, &objectWillChange};
    ModelField<bool> showJunk;
    ModelField<Results> results{ResultSet::empty(), &objectWillChange};
    ModelField<double> searchMs{0, &objectWillChange};
    ModelField<std::optional<std::string>> queryError{std::nullopt, &objectWillChange};
    ModelField<bool> sorting{false, &objectWillChange};
    ModelField<Volumes> volumes{{}, &objectWillChange};
    ModelField<std::int64_t> contentFiles{0, &objectWillChange};
    ModelField<std::uint64_t> contentBytes{0, &objectWillChange};
    ModelField<bool> contentBusy{false, &objectWillChange};
    // The content index's condition as the tick last found it (maintenance::contentNotice words it).
    ModelField<core::ContentIndex::Health> contentHealth{{}, &objectWillChange};
    ModelField<std::vector<Candidate>> newDrives{{}, &objectWillChange};

    // Moves keyboard focus to the results table: set by the table, called by the search window.
    std::function<void()> focusTable;
    // Moves keyboard focus to the query field: set by the search window, called by the table.
    std::function<void()> focusQuery;

    // The setters of the search fields, each with its effect (all run the search except
    // setBrowseAll):
    //   setQuery      only a text that differs: browseAll false, search with the scroll reset
    //   setFilter     browseAll false, search with the scroll reset
    //   setBrowseAll  no search
    //   setSortKey    prepareSort, search with the scroll reset
    //   setSortDesc   search keeping the scroll
    //   setShowJunk   stored under "showJunk", search with the scroll reset
    void setQuery(std::string text);
    void setFilter(Category category);
    void setBrowseAll(bool on);
    void setSortKey(core::SortKey key);
    void setSortDesc(bool desc);
    void setShowJunk(bool on);
    // The results table's header: with the current key, only the direction changes and the
    // scroll stays; with another key, prepareSort and the scroll is reset. One search either way.
    void setSort(core::SortKey key, bool desc);
    // True when the query is empty, the category is "all" and browseAll is off: the search window
    // shows its empty state (the search still runs).
    bool showsEmptyState() const;

    // Starts the current search over the volumes not hidden from results and returns at once:
    // raises the generation, cancels every volume's running search and queues the worker. Its
    // result is published on the main thread only while it is still the newest search: rows
    // (results, searchMs, queryError none), a parse error (queryError; results stay), or the
    // content-off message (queryError, empty results). `resetScroll` travels with the result.
    //
    // A search the user asked for goes first: one with `resetScroll` (the setters, the start of
    // the scans, the sources) or a new direction. While such a search has not ended, a background
    // refresh (`resetScroll` false: the tick, scans, reconciles, catch-ups, indexers, sort and
    // global orders, removals) neither cancels nor delays it: the refresh runs once that search
    // has ended, and not at all when another search the user asked for starts before that (it
    // reads the index as it is by then). So while the query keeps changing, no background change
    // runs the search again, and once the typing stops the rows are those of the index as it is.
    void runSearch(bool resetScroll);
    // For a background change of the indexes (a reconcile's end, a watcher's catch-up, the tick):
    // runSearch(false), unless the last search started read the searched indexes as they are now
    // (the same volumes, and for each its entry count, mutation counter and audio table version),
    // whose rows are then already those of the index as it is.
    void refreshSearchIfChanged();
    // When an index that is not scanning lacks a usable order for the current sort key, sets
    // `sorting` and builds the missing orders on `bg`; then clears `sorting` and searches again.
    void prepareSort();
    // For a window about to take keystrokes: makes on `bg` the lists that the first broad searches
    // of the volumes loaded from snapshots fill (core::searchMemoryJobs), so that the first keys
    // after a start do not map them in. Nothing when no searched volume was loaded.
    void prepareSearchMemory();
    // Keeps the global order current: with two or more volumes, none scanning or compacting and no
    // build running, rebuilds it on `bg` over all volumes (hidden ones and catalogs included) when there
    // is none, it no longer matches, or its tail grew too large (GlobalRebuildRule.h); saves it
    // as "global.ord" when persisting; then installs it and searches again.
    void maintainGlobal();
    // Whether any volume is scanning.
    bool anyScanning() const;

    // The volume lifecycle (lifecycle/Lifecycle.h): starting, scanning, watching, rescanning,
    // reconciling and saving the volumes, and taking a volume out of service. Main thread.
    //   startScans     start() on every online volume in list order, then a search with the
    //                  scroll reset
    //   start          resume a loaded snapshot by its rule, or a full scan
    //   reconcile      the folder-time reconcile on `bg`, then a search
    //   startWatcher   the volume's file-event watcher from `since` (none: from now)
    //   scanFinished   the end of a full scan (called by the scan's completion)
    //   rescan         a replacement scanned beside the volume, swapped in when it succeeds
    //   rescanNetwork  the reachability check of a network volume, then rescan or removal
    //   saveSnapshot   the snapshot written now (`sync`) or on `bg`; a save that cannot write its
    //                  file keeps the previous snapshot, sets the volume's `saveFailure` and is
    //                  told through `saveFailed`; one that writes it clears `saveFailure`. A
    //                  synchronous save returns its failure; a refused save (the index scans, or
    //                  entries were appended meanwhile) is none and changes nothing
    //   removeVolume   an offline catalog or out of the list
    //   goOffline      the volume becomes an offline catalog
    void startScans();
    void start(const std::shared_ptr<VolumeState>& volume);
    void reconcile(const std::shared_ptr<VolumeState>& volume);
    void startWatcher(const std::shared_ptr<VolumeState>& volume, std::optional<std::uint64_t> since);
    void scanFinished(const std::shared_ptr<VolumeState>& volume);
    void rescan(const std::shared_ptr<VolumeState>& volume);
    void rescanNetwork(const std::shared_ptr<VolumeState>& volume);
    std::optional<SaveFailure> saveSnapshot(const std::shared_ptr<VolumeState>& volume, bool sync);
    void removeVolume(const std::shared_ptr<VolumeState>& volume);
    void goOffline(const std::shared_ptr<VolumeState>& volume);
    // The end of the process: no snapshot, audio-table or global-order write begins any more,
    // every full scan queued or running (replacements included) is cancelled, and the call waits
    // until the writes already under way and those scans have ended, at most `bound`; then the
    // content index is checkpointed and closed (ContentIndex::close). True when all ended in time.
    // The model is not usable for scans or saves afterwards. Main thread.
    bool windDown(std::chrono::milliseconds bound);

    // Drives that come and go, and the source settings applied (drives/Mounts.cpp, drives/Sources.cpp). Main thread.
    //   observeMounts     follow mounts and unmounts wherever the volumes' roots lie
    //                     (construction, when persisting)
    //   discover          a mounted drive: its volume when its source is known, else `newDrives`
    //   refreshNewDrives  `newDrives` = the mounted external drives without source settings
    //   diskImagesChanged "indexDiskImages" changed: the drives that now qualify are taken as if
    //                     just mounted (a known one discovered, an unknown one offered), those
    //                     that no longer do leave `newDrives`; indexed volumes stay (construction
    //                     observes the setting)
    //   indexNewDrive     the drive's source enabled whole, then applySources
    //   ignoreNewDrive    the drive's source recorded as disabled
    //   applySources      the volume list rebuilt from the sources, then one search
    //   dropVolume        a volume whose source was switched off leaves the list
    //   forgetCatalog     an offline catalog leaves the list and its files are deleted
    void observeMounts();
    void discover(const Candidate& candidate);
    void refreshNewDrives();
    void diskImagesChanged();
    void indexNewDrive(const Candidate& candidate);
    void ignoreNewDrive(const Candidate& candidate);
    void applySources();
    void dropVolume(const std::shared_ptr<VolumeState>& volume);
    void forgetCatalog(const std::shared_ptr<VolumeState>& volume);

    // Maintenance (maintenance/Maintenance.h): the 0.5 s tick and the background indexing it
    // starts, and the two operations the windows call. Main thread.
    //   tick               one pass over the volumes: counts, audio, network schedule, content,
    //                      sort orders, reconcile and saves, then the global order and at most
    //                      one search
    //   maintainAudio      the audio analysis of a volume whose index changed, on `audioQueue`
    //   maintainContentHealth  the content index's condition published and told; a rebuild after
    //                      damage declared done once every online volume was brought in after it;
    //                      true when the condition changed (the tick then searches again)
    //   maintainContent    the content-index update of a volume, on `contentQueue`: due at once
    //                      while the volume was not brought in since the last damage, and tried
    //                      again with a growing wait while its updates cannot write
    //   clearContentIndex  no content folders any more, the content index emptied
    //   filesChanged       the given folders of each volume listed again on `bg`, then a search
    using FolderChanges = std::vector<std::pair<std::shared_ptr<VolumeState>, std::set<std::string>>>;
    void tick();
    void maintainAudio(const std::shared_ptr<VolumeState>& volume);
    bool maintainContentHealth();
    void maintainContent(const std::shared_ptr<VolumeState>& volume);
    void clearContentIndex();
    void filesChanged(FolderChanges changes);

    // The search generation, read under its lock.
    std::int64_t generation() const;
    // Snapshots, catalogs and the global order are read and written.
    bool persist() const { return persist_; }
    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    const std::vector<std::string>& excludedPaths() const { return excludedPaths_; }
    const std::shared_ptr<const GlobalOrder>& global() const { return global_; }
    bool globalBuilding() const { return globalBuilding_; }

    // The services and queues, for the parts built on the model.
    platform::MainQueue& mainQueue() const { return main_; }
    platform::Clock& clock() const { return main_.clock(); }
    Prefs& prefs() const { return prefs_; }
    platform::Settings& defaults() const { return defaults_; }
    const VolumeContext& volumeContext() const { return volumeContext_; }
    const std::shared_ptr<platform::EventSource>& events() const { return events_; }
    const std::shared_ptr<const CandidatesProvider>& candidatesProvider() const { return candidates_; }
    // The content index; null without persisting or when it cannot be opened.
    const std::shared_ptr<core::ContentIndex>& contentIndex() const { return content_; }
    platform::SerialQueue& queue() { return queue_; }
    platform::ConcurrentQueue& bg() { return bg_; }
    platform::SerialQueue& netQueue() { return netQueue_; }
    platform::SerialQueue& audioQueue() { return audioQueue_; }
    platform::SerialQueue& contentQueue() { return contentQueue_; }

    // A save of `file`, a file of the data folder that the model does not write itself, ended:
    // `failure` is clear when it wrote the file. A failure stands, is told as saveFailed tells,
    // and the quit calls `retry` (which writes the file again and tells nobody) until a save
    // writes the file. Main thread.
    void fileSaveEnded(const std::string& file, const std::error_code& failure, std::function<std::error_code()> retry);
    // The quit's second step after the snapshots: each file whose last save failed and that can be
    // written again (audio tables, "global.ord", "scan-times.json", the files of fileSaveEnded) is
    // written again; the failures that still stand are returned (told through saveFailed when
    // their text changed). A snapshot's failure is left to the snapshot saves. Main thread.
    std::vector<SaveFailure> retryFailedSaves();
    // Writes the global order when its rows are not those of the file (held in memory only, or its
    // file taken from under it), and takes the file-backed copy. Main thread.
    std::error_code writeGlobalOrder();

    // Test seam: how many snapshot saves on `bg` have ended and been told to the main thread.
    std::uint64_t backgroundSavesForTesting() const { return backgroundSaves_; }
    // Idle trims of the heap the tick queued (maintainMemory).
    std::uint64_t idleTrimsForTesting() const { return idleTrims_; }
    // Test seam: how many searches placed their rows through the global order.
    std::uint64_t globalMergesForTesting() const { return globalMerges_->load(); }

private:
    // The generation and its lock, shared with the search workers.
    struct Generation {
        mutable std::mutex genLock;
        std::int64_t gen = 0;  // genLock
        std::int64_t raise();
        std::int64_t current() const;
    };

    // Construction steps after the object exists: the preference subscriptions and the order.
    void subscribeToPrefs();
    // The online constructor's arguments for a forced root: the whole folder, named by its last
    // component.
    VolumeState::Online forcedVolume(const std::string& root) const;
    // The online volume state for a candidate from its source settings (the defaults when it has
    // none stored), or null when they are disabled or give no folder. Its scopes are the outermost
    // of the chosen folders (outermostFolders); a network drive's are compared by their text.
    std::shared_ptr<VolumeState> makeConfiguredVolume(const Candidate& candidate) const;
    // The arguments makeConfiguredVolume builds the state from; none when it would give null.
    std::optional<VolumeState::Online> configuredVolume(const Candidate& candidate) const;
    // One offline catalog per snapshot in the data folder whose root lies on an external drive
    // and is not in `skipping`, the first file in name order for each root. Only the headers are
    // read before the choice; only the chosen files are loaded.
    Volumes offlineCatalogs(const std::set<std::string, std::less<>>& skipping) const;
    // The include-only extensions of new volumes, from the preferences.
    std::vector<std::string> includeExts() const;
    // Whether a snapshot root lies on an external drive (in or below a drive folder).
    bool isCatalogRoot(std::string_view root) const;

    void categoriesChanged(const Prefs::Categories& categories);

    // Mount handling's own steps (drives/).
    void mountAppeared(const std::string& root);
    void mountGone(const std::string& root);
    // Sets the source settings of `key` and stores them under "sources".
    void storeSource(const std::string& key, const SourceConfig& config);
    // Starts scanning `fresh` beside `existing`, which it replaces when its scan ends.
    void replaceVolume(const std::shared_ptr<VolumeState>& existing, const std::shared_ptr<VolumeState>& fresh);

    // The lifecycle's own steps (lifecycle/).
    struct RootCheck;
    // What a watcher's catch-up does besides searching: clear `updating`, or leave it to the
    // reconcile that runs beside the watcher.
    enum class CatchUp { clearsUpdating, searchOnly };
    void startWatcher(const std::shared_ptr<VolumeState>& volume, std::optional<std::uint64_t> since, CatchUp catchUp);
    void fullScan(const std::shared_ptr<VolumeState>& volume);
    void resumeByReconcile(const std::shared_ptr<VolumeState>& volume);
    void reconcile(const std::shared_ptr<VolumeState>& volume, bool resuming);
    // A refresh found a root missing: the drive left (removal), a chosen folder left (rescan
    // of the folders present), or nothing is missing any more (`otherwise`).
    void rootsMissing(const std::shared_ptr<VolumeState>& volume, const RootCheck& check,
                      const std::function<void()>& otherwise);
    // The maintenance timer: `tick` every 0.5 s of the model's clock while the model exists.
    void scheduleTick();
    // At most every kReturnLookSpacing: each idle local volume with a chosen folder back since its
    // scan is rescanned, and the forced roots back in place return (lifecycle/Returns.cpp).
    void lookForReturns();
    // Each forced root at or below `under` (every one for "") that is not listed online and whose
    // folder is there again (a local root by the presence rule it had; a network root is not
    // probed here) returns as a fresh volume in its old place, started by the resume rule.
    void returnForcedRoots(std::string_view under);
    // The volumes whose roots lie on a mount that appeared or went (drives/Mounts.cpp).
    void rootsCoveredByMount(const std::string& mountPoint, bool appeared);
    // The network schedule of one volume: rescanNetwork when its interval is due.
    void maintainSchedule(const std::shared_ptr<VolumeState>& volume);
    // Publishes the folders the volume's index could not read when they changed since the last
    // time, and tells the new ones (unreadableFound).
    void publishUnreadable(const std::shared_ptr<VolumeState>& volume);
    // Tells a new break of a lease on the volume's files (fileChangedElsewhere) and publishes its
    // `changedElsewhere` while the snapshot is still to be written again.
    void publishFileChanges(const std::shared_ptr<VolumeState>& volume);
    // Tells once that the global order's file was taken from under it, and writes it again on `bg`.
    void rewriteTakenGlobalOrder();
    // Publishes each volume's count of polled folders when it changed, and tells when the listed
    // volumes begin to have some and when none is left (pollingChanged).
    void publishPolled(const Volumes& all);
    // Sort orders, reconcile and saves of one volume.
    void maintainSortOrders(const std::shared_ptr<VolumeState>& volume);
    void maintainPersisted(const std::shared_ptr<VolumeState>& volume);
    // What a save of `file` came to, on the main thread: a clear `failure` ends the file's standing
    // failure; a failure stands (with `retry`, which the quit calls; may be empty), is told when
    // new, and shows on `volume` (may be null) when the file is its own.
    void saveEnded(const std::string& file, const std::error_code& failure, VolumeState* volume,
                   std::function<std::error_code()> retry);
    // saveEnded for the audio table of `volume`, which the quit writes again from the volume.
    void audioSaveEnded(const std::shared_ptr<VolumeState>& volume, const std::error_code& failure);
    // The volume's `saveFailure`: its snapshot's standing failure, else its audio table's.
    void showSaveFailure(VolumeState& volume);
    // Writes "scan-times.json" with the scan times still to save (loaded, changed, written whole);
    // those are forgotten once written.
    std::error_code writeScanTimes();

    // A write of a freshly made global order on `bg`: `order` written to `file` (empty: none is
    // kept) unless the model is gone or the process is ending. Gives the order to install (the
    // file-backed copy once written) and the write's outcome (none when nothing was tried), which
    // globalOrderWritten takes on the main thread.
    struct GlobalOrderWrite {
        std::shared_ptr<const GlobalOrder> order;
        std::optional<std::error_code> outcome;
    };
    static GlobalOrderWrite writeGlobalOrderOnBg(std::shared_ptr<const GlobalOrder> order,
                                                 const std::filesystem::path& file,
                                                 const std::weak_ptr<AppModel>& model, WorkInFlight& work);
    void globalOrderWritten(const std::filesystem::path& file, const std::optional<std::error_code>& outcome);
    // Compaction (lifecycle/Compaction.cpp): a compaction of the volume's index when the tick finds
    // it due; its index, once made, in a successor state in the volume's place; the successor's
    // saves once the old index has handed over.
    struct CompactionMade;
    void maintainCompaction(const std::shared_ptr<VolumeState>& volume);
    void compactionMade(const std::shared_ptr<VolumeState>& volume, const CompactionMade& made);
    void compactionHandedOver(const std::shared_ptr<VolumeState>& fresh,
                              const std::shared_ptr<const GlobalOrder>& order,
                              const std::shared_ptr<const GlobalOrder>& saved);
    // Whether any volume in `volumes` is compacting.
    bool anyCompacting() const;
    // The indexes that compactions replaced and that only `retired_` holds now are released on
    // `bg`, with the free heap memory given back: unmapping the memory of millions of entries
    // takes long (a few hundred ms for a GB), and a volume state, with its index, is otherwise
    // released on the main thread. The tick calls it.
    void releaseRetired();
    // The memory once the volumes are idle (maintenance/Memory.cpp): the free heap pages given
    // back on `bg` once no volume changed (`changed`: this tick saw a change) for
    // maintenance::kIdleTrimAfter seconds, once until the next change; with QUORVANTA_VERBOSE set,
    // a breakdown of the memory on standard error after each and every kMemoryReportSpacing
    // seconds. The tick calls it.
    void maintainMemory(bool changed);
    // On `bg`: drops `released` (which may be null), gives the heap's free pages back when `trim`,
    // then writes the memory breakdown when `report`, saying `what` of it.
    void freeMemory(std::shared_ptr<core::VolumeIndex> released, bool trim, bool report, const char* what);
    // Stops a replacement still scanning for the volume and unlinks the two.
    void cancelReplacement(VolumeState& volume);
    // Whether the volume is in `volumes` and not an offline catalog.
    bool isListedOnline(const VolumeState& volume) const;
    // The listed online volume whose watcher is `watcher`, or null (also once the watcher is gone):
    // a watcher's callbacks act for the volume that has it now (a compaction's successor takes its
    // volume's watcher).
    std::shared_ptr<VolumeState> watchedBy(const std::weak_ptr<core::VolumeWatcher>& watcher) const;
    // The global order when the searched volumes may use it, else null.
    std::shared_ptr<const GlobalOrder> orderFor(const Volumes& searched, const SearchRequest& request) const;
    // Starts a search as runSearch does; `userAsked` marks it as one a refresh waits for.
    void startSearch(bool resetScroll, bool userAsked);
    // The end of a search's work, back on the main thread: its publication, when it has one, and
    // the refresh that waited for it.
    void searchEnded(const SearchRequest& request, std::optional<SearchOutcome>&& outcome);
    void publish(const SearchRequest& request, SearchOutcome&& outcome);
    // What a search reads of each volume it searches, in search order.
    struct IndexState {
        std::uint64_t storeID = 0;  // names the index
        std::uint32_t count = 0;
        std::int64_t mutations = 0;
        std::uint64_t audioVersion = 0;
        bool operator==(const IndexState&) const = default;
    };
    static std::vector<IndexState> stateOf(const Volumes& searched);
    // The volumes a search covers: those not hidden, in list order.
    Volumes searchedVolumes() const;
    void requireMain() const;

    std::filesystem::path dataFolder_;
    bool persist_ = false;
    // The forced roots ("--root") that no other one covers, in order; empty when the volumes come
    // from the sources.
    std::vector<std::string> forcedRoots_;
    // What the return of a forced root whose volume left the list (not as a catalog) needs to know.
    struct Departed {
        bool wasMountPoint = false;
        bool network = false;
    };
    std::map<std::string, Departed> departed_;
    double lastReturnLook_ = 0;  // wall seconds of the last lookForReturns pass
    bool pollingTold_ = false;   // pollingChanged last told a count above 0
    std::shared_ptr<const CandidatesProvider> candidates_;
    std::vector<std::string> driveFolders_;
    std::shared_ptr<platform::EventSource> events_;
    std::shared_ptr<core::ContentIndex> content_;
    CatalogLoader loadCatalog_;
    std::function<bool(const std::string& root)> reachable_;
    VolumeContext volumeContext_;
    std::vector<std::string> excludedPaths_;
    std::vector<core::Connection> prefWatch_;
    platform::Connection diskImagesWatch_;
    std::shared_ptr<const GlobalOrder> global_;
    bool globalBuilding_ = false;
    std::weak_ptr<const GlobalOrder> globalTakenTold_;  // the order whose file's change was told last
    std::uint64_t backgroundSaves_ = 0;
    // The standing failure of each file of the data folder whose last save failed, by file, with
    // what writes it again (empty for snapshots, which the quit saves itself).
    struct StandingFailure {
        SaveFailure failure;
        std::function<std::error_code()> retry;
    };
    std::map<std::string, StandingFailure> failedSaves_;
    // Network volumes' scan times (by volume uuid) not yet written to "scan-times.json".
    std::map<std::string, VolumeState::Date> scanTimesToSave_;
    // Indexes replaced by compactions, until `releaseRetired` lets them go.
    std::vector<std::shared_ptr<core::VolumeIndex>> retired_;
    double lastChange_ = 0;        // monotonic seconds of the last tick that saw a change
    bool idleTrimmed_ = true;      // the free heap went back since that change (nothing to give before one)
    std::uint64_t idleTrims_ = 0;  // idle trims queued
    double lastMemoryReport_ = 0;  // monotonic seconds of the last breakdown written
    const std::shared_ptr<Generation> gen_ = std::make_shared<Generation>();
    // The generation of the newest search the user asked for, until it ends; 0 when none is open.
    std::int64_t userSearch_ = 0;
    // A background refresh waits for that search.
    bool refreshOwed_ = false;
    // What the last search started read (stateOf its volumes at its start).
    std::vector<IndexState> lastSearched_;
    // The scans and writes the end of the process waits for; shared with the jobs.
    const std::shared_ptr<WorkInFlight> work_ = std::make_shared<WorkInFlight>();
    const std::shared_ptr<std::atomic<std::uint64_t>> globalMerges_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<platform::MountSource> mountSource_;
    // The mount observations, kept for the model's lifetime.
    std::vector<std::unique_ptr<platform::MountObservation>> observers_;

    // Last, so that they are released first: their queued work ends while the rest still stands.
    platform::SerialQueue queue_;
    platform::SerialQueue netQueue_;
    platform::SerialQueue audioQueue_;
    platform::SerialQueue contentQueue_;
    platform::ConcurrentQueue bg_;
};

}  // namespace quorvanta::app
