// The maintenance tick: its timer, its rules (save interval, reconcile and content spacing, the
// content folders of a volume, compaction), and what one tick publishes and starts for the
// volumes: counts, the network schedule, sort orders, reconcile and saves, catalogs left alone.
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "tests/QuorvantaApp/model/maintenance/MaintenanceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvanta::app::test {
namespace {

using maintenance::ReconcileFacts;
using maintenance::SaveFacts;

// A fixed reading in seconds that every rule case offsets from; the rules take the time as a plain
// number, so these cases need no clock.
constexpr double kNow = 1'700'000'000;

// ---- The rules ----

TEST(MaintenanceTick, SaveIntervalGrowsWithTheArrays) {
    // Each row pairs a byte count of the arrays with the interval expected for it. The table fits
    // the larger of 60 s and 2.8 microseconds per byte: 21,428,571 bytes give just under 60 s and
    // so stay at 60, while 100,000,000 bytes give 280 s.
    const struct {
        std::uint64_t arrayBytes;
        double seconds;
    } cases[] = {
        {0, 60},
        {10'000'000, 60},
        {21'428'571, 60},
        {21'428'572, 60.0000016},
        {87'000'004, 243.6000112},
        {100'000'000, 280},
    };
    // A tolerance is needed because the interval is a floating product, e.g. 87,000,004 bytes give
    // 243.6000112 s; the byte count is streamed so that a failing row can be found.
    for (const auto& c : cases) EXPECT_NEAR(maintenance::saveInterval(c.arrayBytes), c.seconds, 1e-6) << c.arrayBytes;
}

// The save rule is checked one fact at a time against a base case that is due, so each row shows
// which single fact holds a save back or lets it through.
TEST(MaintenanceTick, SaveRule) {
    // Watched, unsaved, 10 MB of arrays (interval 60 s), saved 60.5 s ago.
    SaveFacts base;
    // The base is due: persisting, watched and unsaved, with 10 MB of arrays (interval 60 s) and
    // the last save 60.5 s back, so one fact changed per row decides the result.
    base.persist = true;
    base.watched = true;
    base.unsaved = true;
    base.arrayBytes = 10'000'000;
    base.now = kNow;
    base.lastSave = kNow - 60.5;
    // The change function edits a copy of the base, so rows never see each other's edits.
    const struct {
        const char* name;
        std::function<void(SaveFacts&)> change;
        bool due;
    } cases[] = {
        {"watched, unsaved, past the interval", [](SaveFacts&) {}, true},
        {"exactly the interval", [](SaveFacts& f) { f.lastSave = kNow - 60; }, false},
        {"100 MB at 280 s", [](SaveFacts& f) { f.arrayBytes = 100'000'000, f.lastSave = kNow - 280; }, false},
        {"100 MB after 280 s", [](SaveFacts& f) { f.arrayBytes = 100'000'000, f.lastSave = kNow - 280.5; }, true},
        {"87,000,004 bytes at 243.6 s", [](SaveFacts& f) { f.arrayBytes = 87'000'004, f.lastSave = kNow - 243.6; },
         false},
        {"87,000,004 bytes at 243.7 s", [](SaveFacts& f) { f.arrayBytes = 87'000'004, f.lastSave = kNow - 243.7; },
         true},
        {"reconcile mode without a watcher", [](SaveFacts& f) { f.watched = false, f.reconcileMode = true; }, true},
        {"scheduled or replay mode without a watcher", [](SaveFacts& f) { f.watched = false; }, false},
        {"scanning", [](SaveFacts& f) { f.scanning = true; }, false},
        {"no unsaved changes", [](SaveFacts& f) { f.unsaved = false; }, false},
        {"persisting off", [](SaveFacts& f) { f.persist = false; }, false},
        {"clock set back past the interval", [](SaveFacts& f) { f.lastSave = kNow + 60.5; }, true},
        {"clock set back within the interval", [](SaveFacts& f) { f.lastSave = kNow + 30; }, false},
    };
    // The base is copied for each row; editing it in place would carry one row's change into the
    // rows after it.
    for (const auto& c : cases) {
        SaveFacts facts = base;
        c.change(facts);
        // The rows fix the boundaries: exactly the interval is not due, only strictly past it is.
        // A last save more than the interval in the future (the clock set back) is due, but one
        // within it is not.
        EXPECT_EQ(maintenance::saveDue(facts), c.due) << c.name;
    }
}

// Reconciling needs persisting, reconcile mode, no watcher, no update and no scan, and strictly
// more than 300 s since the last one; 300 s exactly is not due.
TEST(MaintenanceTick, ReconcileRule) {
    ReconcileFacts base;
    base.persist = true;
    base.reconcileMode = true;
    base.now = kNow;
    // 300.5 s back, just past the spacing, so the base row is due and each other row turns it off
    // with a single fact.
    base.lastReconcile = kNow - 300.5;
    const struct {
        const char* name;
        std::function<void(ReconcileFacts&)> change;
        bool due;
    } cases[] = {
        {"reconcile mode, unwatched, idle, after 300 s", [](ReconcileFacts&) {}, true},
        {"exactly 300 s", [](ReconcileFacts& f) { f.lastReconcile = kNow - 300; }, false},
        {"updating", [](ReconcileFacts& f) { f.updating = true; }, false},
        {"watched", [](ReconcileFacts& f) { f.watched = true; }, false},
        {"scanning", [](ReconcileFacts& f) { f.scanning = true; }, false},
        {"not in reconcile mode", [](ReconcileFacts& f) { f.reconcileMode = false; }, false},
        {"persisting off", [](ReconcileFacts& f) { f.persist = false; }, false},
        {"clock set back past the spacing", [](ReconcileFacts& f) { f.lastReconcile = kNow + 300.5; }, true},
    };
    // A fresh copy per row, as in the save rule, so the edits don't pile up.
    for (const auto& c : cases) {
        ReconcileFacts facts = base;
        c.change(facts);
        EXPECT_EQ(maintenance::reconcileDue(facts), c.due) << c.name;
    }
}

// Compaction is due once the deleted entries reach the floor and make up at least a quarter of all
// entries.
TEST(MaintenanceTick, CompactionRule) {
    using maintenance::CompactionFacts;
    using maintenance::kCompactionFloor;
    CompactionFacts base;
    // The base sits on both boundaries at once: deleted equals the floor and entries are exactly
    // four times that, so one entry more or one deleted fewer turns it off.
    base.deleted = kCompactionFloor;
    base.entries = 4 * kCompactionFloor;
    const struct {
        const char* name;
        std::function<void(CompactionFacts&)> change;
        bool due;
    } cases[] = {
        {"at the floor, entries four times the deleted ones", [](CompactionFacts&) {}, true},
        {"one entry more than four times", [](CompactionFacts& f) { ++f.entries; }, false},
        {"one deleted entry below the floor", [](CompactionFacts& f) { --f.deleted; }, false},
        {"below the floor, all of the entries deleted",
         [](CompactionFacts& f) {
             // Every entry is deleted here, but below the floor the share alone is not enough.
             f.deleted = kCompactionFloor - 1;
             f.entries = f.deleted;
         },
         false},
        {"far past the floor and the share", [](CompactionFacts& f) { f.deleted = f.entries = 1'000'000; }, true},
        {"ten million entries, a quarter deleted",
         [](CompactionFacts& f) {
             // 2,500,000 × 4 = 10,000,000, exactly the entries, so it is due.
             f.entries = 10'000'000;
             f.deleted = 2'500'000;
         },
         true},
        {"ten million entries, one fewer deleted",
         [](CompactionFacts& f) {
             // 2,499,999 × 4 = 9,999,996, short of 10,000,000 entries, so it is not due even
             // though the floor is far behind.
             f.entries = 10'000'000;
             f.deleted = 2'499'999;
         },
         false},
        {"busy", [](CompactionFacts& f) { f.busy = true; }, false},
        {"a global order is being built", [](CompactionFacts& f) { f.globalBuilding = true; }, false},
    };
    // Busy and a global order being built each hold compaction back, whatever the counts.
    for (const auto& c : cases) {
        CompactionFacts facts = base;
        c.change(facts);
        EXPECT_EQ(maintenance::compactionDue(facts), c.due) << c.name;
    }
}

// A change of the key (the volume's chosen content folders) makes an update due at once. A change
// of the signature alone waits strictly more than 60 s after the last update, and with neither
// there is never an update.
TEST(MaintenanceTick, ContentSpacingRule) {
    const struct {
        const char* name;
        bool keyChanged;
        bool signatureChanged;
        double sinceLast;
        bool due;
    } cases[] = {
        {"folders changed, just updated", true, true, 0, true},
        {"folders changed, same signature", true, false, 0, true},
        {"nothing changed, long ago", false, false, 1e6, false},
        {"index changed 60 s after", false, true, 60, false},
        {"index changed 60.5 s after", false, true, 60.5, true},
    };
    // The last update is placed `sinceLast` seconds before kNow, so 60 gives exactly the spacing
    // and is not due.
    for (const auto& c : cases)
        EXPECT_EQ(maintenance::contentUpdateDue(c.keyChanged, c.signatureChanged, kNow, kNow - c.sinceLast), c.due)
            << c.name;
}

// The retry waits grow with the failures: more than 5 s after one failure and more than 10 s after
// two, with many failures capped at 300 s.
TEST(MaintenanceTick, ContentRetryRule) {
    const struct {
        const char* name;
        int failures;
        bool signatureChanged;
        double sinceLast;
        // A changed index lets a retry come after 5.5 s even with two failures, but not after 4 s
        // with thirty. A negative sinceLast puts the last try in the future (the clock set back),
        // and that is due.
        bool due;
    } cases[] = {
        {"no failure, long ago", 0, true, 1e6, false},
        {"one failure, 5 s after", 1, false, 5, false},
        {"one failure, 5.5 s after", 1, false, 5.5, true},
        {"two failures, 6 s after", 2, false, 6, false},
        {"two failures, 10.5 s after", 2, false, 10.5, true},
        {"two failures, the index changed 5.5 s after", 2, true, 5.5, true},
        {"many failures, the index changed 4 s after", 30, true, 4, false},
        {"many failures, 299 s after", 30, false, 299, false},
        {"many failures, 300.5 s after", 30, false, 300.5, true},
        {"one failure, the clock set back", 1, false, -10, true},
    };
    // Same pattern as the spacing rule: the last try is placed `sinceLast` seconds before kNow.
    for (const auto& c : cases)
        EXPECT_EQ(maintenance::contentRetryDue(c.failures, c.signatureChanged, kNow, kNow - c.sinceLast), c.due)
            << c.name;
}

// The heap trim is due strictly more than 30 s after the last change, once per quiet spell, never
// while a volume is busy.
TEST(MaintenanceTick, IdleTrimRule) {
    using maintenance::IdleTrimFacts;
    IdleTrimFacts base;
    base.now = 1000;
    // 30.5 s since the change, so the base is due; setting the change at 970 makes it exactly 30 s
    // and not due.
    base.lastChange = 1000 - 30.5;
    const struct {
        const char* name;
        std::function<void(IdleTrimFacts&)> change;
        bool due;
    } cases[] = {
        {"30.5 s after a change, not trimmed since", [](IdleTrimFacts&) {}, true},
        {"exactly 30 s after", [](IdleTrimFacts& f) { f.lastChange = 970; }, false},
        {"trimmed since the change", [](IdleTrimFacts& f) { f.trimmed = true; }, false},
        {"a volume scans or compacts", [](IdleTrimFacts& f) { f.busy = true; }, false},
        {"a change this tick", [](IdleTrimFacts& f) { f.lastChange = 1000; }, false},
    };
    for (const auto& c : cases) {
        IdleTrimFacts facts = base;
        c.change(facts);
        EXPECT_EQ(maintenance::idleTrimDue(facts), c.due) << c.name;
    }
}

// Each row gives a volume root, the content folders from the preferences in their order, and the
// other volumes' roots. It then gives the folders expected to apply, the key and the inner roots.
TEST(MaintenanceTick, ContentFoldersOfAVolume) {
    using Folders = std::vector<std::string>;
    // The key is the applying folders sorted and joined by newlines, while the folder list keeps
    // preference order. "/media/AB/c" never belongs to "/media/A", so a prefix counts only up to a
    // separator.
    const struct {
        const char* name;
        std::string root;
        Folders contentFolders;
        Folders otherRoots;
        Folders folders;
        std::string key;
        // Other roots below this root become inner roots, and folders under an inner root
        // ("/media/A/x", "/media/A") are left to that volume. A root above this one ("/") is not
        // inner.
        Folders innerRoots;
    } cases[] = {
        {"preference order kept, key sorted",
         "/media/A",
         {"/media/A/x", "/media/A/b", "/media/AB/c"},
         {},
         {"/media/A/x", "/media/A/b"},
         "/media/A/b\n/media/A/x",
         {}},
        {"none apply", "/media/A", {"/media/AB/c", "/home/u"}, {}, {}, "", {}},
        {"the drive's own root", "/media/A", {"/media/A"}, {}, {"/media/A"}, "/media/A", {}},
        {"a root with a slash", "/", {"/home/u/docs"}, {}, {"/home/u/docs"}, "/home/u/docs", {}},
        {"nested volumes keep their folders",
         "/",
         {"/home/u/docs", "/media/A/x", "/media/A"},
         {"/media/A", "/media/B"},
         {"/home/u/docs"},
         "/home/u/docs",
         {"/media/A", "/media/B"}},
        {"an outer volume is no inner one",
         "/media/A",
         {"/media/A/x"},
         {"/", "/media/AB"},
         {"/media/A/x"},
         "/media/A/x",
         {}},
        {"raw bytes",
         "/media/A\xff",
         {"/media/A\xff/d\xfe", "/media/A/d"},
         {},
         {"/media/A\xff/d\xfe"},
         "/media/A\xff/d\xfe",
         {}},
    };
    // In the raw-bytes row, paths are compared as bytes: "/media/A/d" is not under the root that
    // has an extra byte after "A".
    for (const auto& c : cases) {
        const maintenance::ContentScope scope = maintenance::contentScope(c.root, c.contentFolders, c.otherRoots);
        EXPECT_EQ(scope.folders, c.folders) << c.name;
        EXPECT_EQ(scope.key, c.key) << c.name;
        EXPECT_EQ(scope.innerRoots, c.innerRoots) << c.name;
    }
    // The signature joins the key and the two numbers with '|', so a change to any of the three
    // gives a different signature.
    EXPECT_EQ(maintenance::contentSignature("/a\n/b", 12, 7), "/a\n/b|12|7");
}

// ---- The timer and the counters ----

TEST(MaintenanceTick, TheTimerTicksEveryHalfSecondWhileTheModelLives) {
    // The timer fires every 0.5 s: nothing is published at 0.4 s, and the first firing at 0.5 s
    // publishes the count.
    ModelWorld world;
    auto model = world.make({"/srv/x"}, false);
    const auto volume = model->volumes->at(0);
    fill(*volume, {{"a"}, {"b"}});
    pass(world, 0.4);
    EXPECT_EQ(volume->count.get(), 0) << "no tick yet";
    pass(world, 0.1);
    EXPECT_EQ(volume->count.get(), volume->index()->liveCount());

    // An entry appended straight to the index shows up only at the next firing, half a second
    // later.
    core::test::appendEntries(*volume->index(), {{"c", 0}});
    pass(world, 0.5);
    EXPECT_EQ(volume->count.get(), 4);

    // Once the model is gone, the next firing finds no model and does not rearm, so no timer is
    // left pending.
    model.reset();
    pass(world, 1);
    EXPECT_EQ(world.clock.pendingTimers(), 0u) << "a firing without its model ends the timer";
}

// With no volumes, five seconds of firings add up to an all-zero Work: no job and no search.
TEST(MaintenanceTick, AnEmptyListStartsNothingAndNeverSearches) {
    ModelWorld world;
    const auto model = world.make({}, true);
    ASSERT_TRUE(model->volumes->empty());
    EXPECT_EQ(workDuring(*model, [&] { pass(world, 5); }), Work{});
}

// Counts change on all three volumes in one tick, yet they are published together with a single
// search.
TEST(MaintenanceTick, CountsChangingOnThreeVolumesGiveOneSearch) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y", "/srv/z"}, false);
    for (const auto& volume : model->volumes.get()) fill(*volume, {{"a"}});
    const Work work = workDuring(*model, [&] { model->tick(); });
    EXPECT_EQ(work.searches, 1);
    for (const auto& volume : model->volumes.get()) EXPECT_EQ(volume->count.get(), 2);
}

// Mutations during a scan are recorded but start no search; the scan's own publishing covers it.
TEST(MaintenanceTick, MutationsAloneSearchOnlyWhenTheVolumeIsNotScanning) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    const auto volume = model->volumes->at(0);
    fill(*volume, {{"a"}});
    model->tick();
    waitIdle(world, *volume);
    world.settle(*model);

    volume->scanning.set(true);
    volume->index()->countChangesForTesting(1, 0);
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).searches, 0) << "during a scan";
    // Recording the mutation count even while scanning is what keeps the second tick below from
    // searching for the same change.
    EXPECT_EQ(volume->lastMutations, volume->index()->mutations()) << "recorded all the same";
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).searches, 0) << "recorded once";

    // Once the scan ends, a new mutation gives exactly one search.
    volume->scanning.set(false);
    volume->index()->countChangesForTesting(1, 0);
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).searches, 1);
}

// A volume built fresh starts out scanning. Two scans are driven by hand to show that each tick
// publishes the live count and the scan seconds as they grow.
TEST(MaintenanceTick, AScanningVolumePublishesItsGrowingCountAndSecondsAtEveryTick) {
    LifeWorld world;
    const FixtureTree first = world.tree("first");
    const FixtureTree second = world.tree("second");
    const auto model = world.model({first.root()}, false);
    const auto volume = model->volumes->at(0);
    ASSERT_TRUE(volume->scanning.get());
    const auto& index = volume->index();

    index->scan({first.root()}, 1, 0);
    // While scanning, a tick publishes the count and nothing else.
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }), (Work{0, 0, 0, 0, 1})) << "scanning: only the count";
    EXPECT_EQ(volume->count.get(), index->liveCount());
    const double seconds = volume->seconds.get();
    EXPECT_GT(seconds, 0);
    EXPECT_EQ(seconds, index->scanSeconds());

    // A second scan adds to the same index; its seconds must exceed the first, so seconds
    // accumulate rather than restart.
    index->scan({second.root()}, 1, 0);
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).searches, 1);
    EXPECT_EQ(volume->count.get(), index->liveCount());
    EXPECT_GT(volume->seconds.get(), seconds);
}

// Two filled volumes with persisting on: the first tick starts one audio and one content job per
// volume, at least one background job each, and a single search.
TEST(MaintenanceTick, AnIdleTickStartsNoJobAndNoSearch) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y"}, true);
    for (const auto& volume : model->volumes.get()) fill(*volume, {{"a"}, {"b.txt"}});
    // The first tick has all to do: counts, audio, content, sort orders, the global order.
    const Work first = workDuring(*model, [&] { model->tick(); });
    EXPECT_EQ(first.audio, 2u);
    EXPECT_EQ(first.content, 2u);
    EXPECT_GE(first.bg, 2u);
    EXPECT_EQ(first.searches, 1);
    for (const auto& volume : model->volumes.get()) waitIdle(world, *volume);
    world.main.waitUntil([&] { return !model->globalBuilding(); });
    world.settle(*model);

    // Then nothing changes for longer than every spacing: the one job is the heap's idle trim,
    // 30 s after the first tick's changes.
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }), Work{});
    // After the first tick's work settles, 400 s of ticks give only the idle trim, 30 s after the
    // first tick's changes; then another 400 s give nothing.
    EXPECT_EQ(workDuring(*model, [&] { pass(world, 400); }), (Work{1, 0, 0, 0, 0}));
    EXPECT_EQ(model->idleTrimsForTesting(), 1u);
    EXPECT_EQ(workDuring(*model, [&] { pass(world, 400); }), Work{});
}

// Changes keep the trim back; the trim comes strictly more than 30 s after the tick that saw the
// last change, once per quiet spell.
TEST(MaintenanceTick, TheFreeHeapGoesBackOnceThirtySecondsAfterTheLastChange) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    const auto volume = model->volumes->at(0);
    fill(*volume, {{"a"}});
    model->tick();
    waitIdle(world, *volume);
    world.settle(*model);
    const std::uint64_t before = model->idleTrimsForTesting();

    // Changes every 10 s keep it back; the trim comes in the first tick more than 30 s after the
    // tick that saw the last of them, and only once.
    for (int i = 0; i < 4; ++i) {
        // One change every 10 s for four rounds, so no 30 s gap ever opens.
        volume->index()->countChangesForTesting(1, 0);
        pass(world, 10);
    }
    EXPECT_EQ(model->idleTrimsForTesting(), before) << "changes came every 10 s";
    // The last change came 10 s before the loop ended, so 20.5 s more leaves exactly 30 s since
    // the tick that saw it, which is not yet due.
    pass(world, 20.5);
    EXPECT_EQ(model->idleTrimsForTesting(), before) << "30 s after the last change";
    // The next half-second tick is the first strictly past 30 s, and it runs the trim as its one
    // job.
    const Work trim = workDuring(*model, [&] { pass(world, 0.5); });
    EXPECT_EQ(trim, (Work{1, 0, 0, 0, 0}));
    EXPECT_EQ(model->idleTrimsForTesting(), before + 1);
    // The volume's own rules (its audio pass) may still come due in these 300 s; no background
    // job and no second trim do.
    EXPECT_EQ(workDuring(*model, [&] { pass(world, 300); }).bg, 0u);
    EXPECT_EQ(model->idleTrimsForTesting(), before + 1) << "once for one quiet spell";

    // A scan holds it back until it ends.
    volume->scanning.set(true);
    core::test::appendEntries(*volume->index(), {{"b", 0}});
    pass(world, 60);
    EXPECT_EQ(model->idleTrimsForTesting(), before + 1) << "while the volume scans";
    volume->scanning.set(false);
    pass(world, 0.5);
    EXPECT_EQ(model->idleTrimsForTesting(), before + 2);
}

// An offline volume is a catalog: no tick counts it, analyses it, indexes its content or saves it,
// whatever piles up.
TEST(MaintenanceTick, ACatalogIsLeftAlone) {
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, true);
    const auto volume = model->volumes->at(0);
    fill(*volume, {{"a"}});
    model->goOffline(volume);
    world.settle(*model);
    ASSERT_TRUE(volume->offline.get());
    // Taken after going offline, so an unchanged value proves no tick recorded the new mutation.
    const std::int64_t mutations = volume->lastMutations;

    // What a live volume would act on: more entries, mutations, stale orders, unsaved changes,
    // content folders, long after every spacing.
    core::test::appendEntries(*volume->index(), {{"new.mp3", 0}, {"more", 0}});
    volume->index()->countChangesForTesting(1, 0);
    world.prefs.setContentFolders({"/srv/x"});
    EXPECT_EQ(workDuring(*model, [&] { pass(world, 1000); }), Work{});
    EXPECT_EQ(volume->count.get(), 0);
    EXPECT_EQ(volume->lastMutations, mutations);
    // {-1, -1} and "" are the signatures of a volume never analysed or content-indexed.
    EXPECT_EQ(volume->audioSig, (std::pair<std::int64_t, std::int64_t>{-1, -1}));
    EXPECT_EQ(volume->contentSig, "");
    EXPECT_FALSE(volume->maintaining);
    EXPECT_EQ(model->backgroundSavesForTesting(), 0u);
}

// ---- Sort orders ----

TEST(MaintenanceTick, StaleSortOrdersGetOneRebuildAndASearchAfter) {
    // The fill leaves sort orders stale. The build hook holds the rebuild open so the second tick
    // can be seen while one is running.
    ModelWorld world;
    const auto model = world.make({"/srv/x"}, false);
    const auto volume = model->volumes->at(0);
    fill(*volume, {{"b"}, {"a"}});
    ASSERT_FALSE(volume->index()->staleKeys().empty());
    Gate build;
    volume->index()->setBuildHookForTesting([&](core::SortKey, core::VolumeIndex::BuildEvent event) {
        if (event == core::VolumeIndex::BuildEvent::build) build.hold();
    });

    // `maintaining` is set as the rebuild starts; while it is set, ticks start no second rebuild.
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).bg, 1u);
    EXPECT_TRUE(volume->maintaining);
    build.waitUntilHeld();
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).bg, 0u) << "one rebuild at a time";

    // The settle comes first, so the generation taken next counts only the search the rebuild's
    // end starts.
    world.settle(*model);
    const std::int64_t searches = model->generation();
    build.release();
    world.main.waitUntil([&] { return !volume->maintaining; });
    EXPECT_EQ(model->generation(), searches + 1);
    EXPECT_TRUE(volume->index()->staleKeys().empty());
    EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).bg, 0u) << "nothing stale any more";
}

// ---- Network schedule ----

TEST(MaintenanceTick, NetworkSchedule) {
    // Each row runs a fresh network volume. A scan is due once the last scan is at least the
    // rescan interval back (86,400 s daily, 3,600 s hourly) or was never made, but not before
    // `retryAfter`. Scanning or updating blocks it, and manual, no schedule or no entry never
    // schedule one.
    const struct {
        const char* name;
        bool entry;
        std::optional<core::RescanInterval> rescan;
        std::optional<double> scannedAgo;  // none: never scanned
        double retryIn;
        bool scanning;
        bool updating;
        bool due;
    } cases[] = {
        {"daily, scanned 86,400 s ago", true, core::RescanInterval::daily, 86400, 0, false, false, true},
        {"daily, scanned 86,399 s ago", true, core::RescanInterval::daily, 86399, 0, false, false, false},
        {"hourly, scanned 3,600 s ago", true, core::RescanInterval::hourly, 3600, 0, false, false, true},
        {"hourly, scanned 3,599 s ago", true, core::RescanInterval::hourly, 3599, 0, false, false, false},
        {"never scanned", true, core::RescanInterval::daily, std::nullopt, 0, false, false, true},
        {"retry time ahead", true, core::RescanInterval::daily, std::nullopt, 10, false, false, false},
        {"retry time passed", true, core::RescanInterval::daily, std::nullopt, -10, false, false, true},
        {"scanning", true, core::RescanInterval::daily, std::nullopt, 0, true, false, false},
        {"updating", true, core::RescanInterval::daily, std::nullopt, 0, false, true, false},
        {"manual", true, core::RescanInterval::manual, std::nullopt, 0, false, false, false},
        {"no schedule", true, std::nullopt, std::nullopt, 0, false, false, false},
        {"no entry", false, std::nullopt, std::nullopt, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const std::string root = world.net() + "/share";
        fs::create_directories(root);
        if (c.entry) {
            SourceConfig config;
            config.enabled = true;
            config.whole = true;
            config.rescan = c.rescan;
            world.prefs.setSources({{root, config}});
        }
        const auto model = world.model({root}, false);
        const auto volume = model->volumes->at(0);
        ASSERT_TRUE(volume->isNetwork());
        fill(*volume, {});
        volume->scanning.set(c.scanning);
        volume->updating.set(c.updating);
        const VolumeState::Date now = lifecycle::dateNow(world.clock);
        const auto span = [](double seconds) {
            return std::chrono::duration_cast<VolumeState::Date::duration>(std::chrono::duration<double>(seconds));
        };
        // Dates are shifted by whole durations of the volume's clock type; a missing scannedAgo
        // leaves lastScanned empty.
        volume->lastScanned.set(c.scannedAgo ? std::optional(now - span(*c.scannedAgo)) : std::nullopt);
        volume->retryAfter = now + span(c.retryIn);

        // A due scan is started by the tick and sets `updating`; otherwise `updating` keeps the
        // value set above.
        EXPECT_EQ(workDuring(*model, [&] { model->tick(); }).net, c.due ? 1u : 0u);
        EXPECT_EQ(volume->updating.get(), c.due || c.updating);
    }
}

// ---- Reconcile and saves of a loaded snapshot ----

// A model whose one volume was loaded from its snapshot with the given resume mode and not
// started: no watcher, `updating` as construction left it (true).
std::shared_ptr<AppModel> loadedModel(LifeWorld& world, const FixtureTree& tree, core::VolumeID::Resume mode) {
    {
        // The first model indexes, watches and saves a snapshot once, and is destroyed at the end
        // of this block. That way the second model loads from the snapshot.
        const auto first = world.model({tree.root()});
        const auto volume = first->volumes->at(0);
        first->startScans();
        world.waitWatcher(*volume);
        world.waitSaves(*first, 1);
    }
    // The resume mode must be set before the second model is built, since loading reads it.
    world.resumeMode = mode;
    auto model = world.model({tree.root()});
    EXPECT_TRUE(model->volumes->at(0)->loaded());
    EXPECT_EQ(model->volumes->at(0)->resume(), mode);
    return model;
}

// A loaded volume in reconcile mode, unwatched and not updating is reconciled at the first tick
// strictly past 300 s; each other row changes one of those facts.
TEST(MaintenanceTick, ReconcileAtTheFirstTickMoreThan300SecondsAfterTheLast) {
    const struct {
        const char* name;
        core::VolumeID::Resume mode;
        bool updating;
        bool watched;
        bool due;
    } cases[] = {
        {"reconcile mode, unwatched, idle", core::VolumeID::Resume::reconcile, false, false, true},
        {"updating", core::VolumeID::Resume::reconcile, true, false, false},
        {"watched", core::VolumeID::Resume::reconcile, false, true, false},
        {"scheduled mode", core::VolumeID::Resume::scheduled, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree tree = world.tree("vol");
        const auto model = loadedModel(world, tree, c.mode);
        const auto volume = model->volumes->at(0);
        // Construction leaves `updating` true, so each row sets it explicitly.
        volume->updating.set(c.updating);
        if (c.watched)
            volume->watcher = std::make_shared<core::VolumeWatcher>(volume->index(), volume->root(), volume->scopes(),
                                                                    std::nullopt, 500ms, world.events, world.clock);
        const VolumeState::Date last = volume->lastReconcile;
        // Observing `updating` catches the tick turning it on, even though a fast reconcile may
        // already have turned it off again.
        bool published = false;  // updating set true by the tick
        const core::Connection observed = volume->updating.observe([&](bool updating) { published |= updating; });

        // Exactly 300 s changes nothing; half a second more is one tick past the spacing.
        pass(world, 300);
        EXPECT_EQ(volume->lastReconcile, last) << "not at exactly 300 s";
        pass(world, 0.5);
        EXPECT_EQ(volume->lastReconcile != last, c.due);
        EXPECT_EQ(published, c.due);
        // The reconcile is left to finish so the world isn't torn down under it.
        if (c.due) world.main.waitUntil([&] { return !volume->updating.get(); });
    }
}

// Unsaved changes are saved at the first tick past the interval when the volume is watched or in
// reconcile mode; scheduled mode without a watcher never saves them.
TEST(MaintenanceTick, SavesOfUnsavedChangesAfterTheInterval) {
    const struct {
        const char* name;
        core::VolumeID::Resume mode;
        bool watched;
        bool saved;
    } cases[] = {
        {"reconcile mode without a watcher", core::VolumeID::Resume::reconcile, false, true},
        {"replay mode with a watcher", core::VolumeID::Resume::replay, true, true},
        {"scheduled mode without a watcher", core::VolumeID::Resume::scheduled, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree tree = world.tree("vol");
        const auto model = loadedModel(world, tree, c.mode);
        const auto volume = model->volumes->at(0);
        if (c.watched)
            volume->watcher = std::make_shared<core::VolumeWatcher>(volume->index(), volume->root(), volume->scopes(),
                                                                    std::nullopt, 500ms, world.events, world.clock);
        ASSERT_FALSE(volume->index()->hasUnsavedChanges());
        // Two minutes pass with nothing unsaved and nothing is saved; by then the last save is
        // more than the 60 s interval back.
        pass(world, 120);
        EXPECT_EQ(model->backgroundSavesForTesting(), 0u) << "nothing unsaved";

        // A change makes the index unsaved; the next half-second tick is already past the
        // interval.
        volume->index()->countChangesForTesting(1, 0);
        const VolumeState::Date last = volume->lastSave;
        pass(world, 0.5);
        EXPECT_EQ(volume->lastSave != last, c.saved);
        if (c.saved) {
            world.waitSaves(*model, 1);
            EXPECT_FALSE(volume->index()->hasUnsavedChanges());
            // The next change waits for the interval after this save.
            volume->index()->countChangesForTesting(1, 0);
            const VolumeState::Date saved = volume->lastSave;
            pass(world, 60);
            EXPECT_EQ(volume->lastSave, saved);
            pass(world, 0.5);
            EXPECT_NE(volume->lastSave, saved);
            world.waitSaves(*model, 2);
        }
    }
}

}  // namespace
}  // namespace quorvanta::app::test
