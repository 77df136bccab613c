// VolumeWatcher on a scripted event source and the fake clock, without sleeping: what each kind
// of event makes the index do, the debounce and its upper bound, stop, flush, restart, a failing
// start and the verbose line. A real index of a fixture tree takes the refreshes.
#include "QuorvantaCore/index/VolumeWatcher.h"

#include "QuorvantaCore/index/IndexWatch.h"
#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/events/RecordedSource.h"
#include "platform/events/StreamChannel.h"
#include "platform/fs/PathText.h"
#include "tests/QuorvantaCore/index/RefreshTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/VerboseOverride.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

namespace quorvanta::core {
namespace {

using namespace std::chrono_literals;
using platform::FileEvent;
using test::stats;

// A source whose stream delivers what the test says; `open` can be made to fail.
class ScriptedSource final : public platform::EventSource {
public:
    std::uint64_t current = 100;
    bool failOpen = false;
    std::vector<std::uint64_t> openedFrom;

    std::function<void(const std::string&)> onWatch;  // told of each folder a refresh scans

    std::uint64_t currentId() override { return current; }
    std::optional<std::string> eventLogIdentity(dev_t) override { return std::nullopt; }
    void watchFolder(const std::string& path) override {
        if (onWatch) onWatch(path);
    }
    std::unique_ptr<platform::EventStream> open(const std::vector<std::string>& scopes, std::uint64_t since,
                                                platform::Clock::Duration, platform::Executor& target,
                                                platform::FileEventBatch batch) override {
        openedFrom.push_back(since);
        if (failOpen) return nullptr;
        channel_ = std::make_shared<platform::StreamChannel>(scopes, target, std::move(batch));
        return std::make_unique<Stream>(channel_);
    }
    void deliver(std::vector<FileEvent> events) { channel_->post(std::move(events)); }

private:
    struct Stream final : platform::EventStream {
        explicit Stream(std::shared_ptr<platform::StreamChannel> c) : channel(std::move(c)) {}
        ~Stream() override { channel->close(); }
        std::shared_ptr<platform::StreamChannel> channel;
    };
    std::shared_ptr<platform::StreamChannel> channel_;
};

struct Harness {
    quorvanta::test::TempDir dir;
    test::FixtureTree tree{(dir.path() / "root").string()};
    std::shared_ptr<VolumeIndex> index;
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    platform::FakeClock clock;
    std::unique_ptr<VolumeWatcher> watcher;

    std::vector<std::pair<double, RefreshStats>> applied;  // seconds since the start, stats
    int caughtUp = 0;
    std::vector<bool> rescans;
    int startFailed = 0;
    platform::Clock::TimePoint t0 = clock.now();

    explicit Harness(std::optional<std::uint64_t> since) {
        test::buildFixture(tree);
        index = test::scanOf({tree.root()});
        watcher = std::make_unique<VolumeWatcher>(index, tree.root(), std::vector<std::string>{}, since, 500ms, source,
                                                  clock);
        watcher->onApplied = [this](const RefreshStats& s) {
            applied.emplace_back(std::chrono::duration<double>(clock.now() - t0).count(), s);
        };
        watcher->onCaughtUp = [this] { ++caughtUp; };
        watcher->onNeedsRescan = [this](bool missing) { rescans.push_back(missing); };
        watcher->onStartFailed = [this] { ++startFailed; };
    }

    // Lets the queue run what it was given, then fires the timers now due, and again.
    void settle() {
        watcher->isCaughtUp();
        clock.advance(0ms);
        watcher->isCaughtUp();
    }
    void start() {
        watcher->start();
        settle();
    }
    void deliver(std::vector<FileEvent> events) {
        source->deliver(std::move(events));
        settle();
    }
    void advance(platform::Clock::Duration by) {
        clock.advance(by);
        settle();
    }
    // What `check` finds wrong after each apply, "" when nothing, gathered as "apply N: ...".
    std::vector<std::string> wrong;
    void checkEachApply(std::function<std::string()> check) {
        watcher->onApplied = [this, record = watcher->onApplied, check = std::move(check)](const RefreshStats& s) {
            record(s);
            if (std::string found = check(); !found.empty())
                wrong.push_back("apply " + std::to_string(applied.size()) + ": " + found);
        };
    }
    // Live entries under a place of the tree, the folder itself included.
    std::size_t liveUnder(const std::string& place) const {
        std::size_t n = 0;
        for (std::uint32_t i = 0; i < index->count(); ++i)
            if (!index->flags(i).contains(EntryFlags::deleted) && platform::isSameOrUnder(index->path(i), tree.at(place)))
                ++n;
        return n;
    }
};

TEST(VolumeWatcher, HistoryDoneAloneCatchesUpWithoutApplying) {
    Harness h(std::uint64_t{40});
    h.start();
    EXPECT_EQ(h.caughtUp, 0) << "nothing applies while the history is replayed";
    h.deliver({{120, platform::kHistoryDone, ""}});
    EXPECT_EQ(h.caughtUp, 1);
    EXPECT_TRUE(h.applied.empty());
    EXPECT_EQ(h.watcher->lastEventID(), 40u) << "the history-done event's id is not used";
    EXPECT_EQ(h.source->openedFrom, std::vector<std::uint64_t>{40});
}

TEST(VolumeWatcher, WithoutSinceCaughtUpAtTheFirstApply) {
    Harness h(std::nullopt);
    EXPECT_EQ(h.watcher->lastEventID(), 100u) << "starts at the source's current id";
    h.start();
    EXPECT_EQ(h.caughtUp, 1);
    EXPECT_TRUE(h.applied.empty());
    EXPECT_TRUE(h.watcher->isCaughtUp());
}

TEST(VolumeWatcher, EventsBecomeFoldersAndSubtrees) {
    Harness h(std::nullopt);
    h.start();
    // An item event lists its folder.
    h.tree.file("a/new", 1);
    h.deliver({{101, 0, h.tree.at("a/new")}});
    h.advance(500ms);
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_EQ(h.applied[0].second, stats(1, 1, 0, 1));
    EXPECT_EQ(h.watcher->lastEventID(), 101u);

    // "Must scan" on a folder lists its known subtree.
    h.tree.file("a/sub/deeper", 1);
    h.deliver({{102, platform::kMustScanSubDirs, h.tree.at("a")}});
    h.advance(500ms);
    ASSERT_EQ(h.applied.size(), 2u);
    EXPECT_EQ(h.applied[1].second, stats(2, 1, 0, 1));
    EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));

    // Root changed, mount and unmount change nothing; the id still advances.
    h.deliver({{103, platform::kRootChanged, h.tree.at("b/h")},
               {104, platform::kMount, h.tree.at("b")},
               {105, platform::kUnmount, h.tree.at("b")}});
    h.advance(500ms);
    EXPECT_EQ(h.applied.size(), 2u);
    EXPECT_EQ(h.watcher->lastEventID(), 105u);
}

TEST(VolumeWatcher, OnlyARescanCanHelp) {
    for (const std::uint32_t dropped : {platform::kUserDropped, platform::kKernelDropped}) {
        Harness h(std::nullopt);
        h.start();
        h.deliver({{150, dropped, h.tree.root()}});
        h.advance(500ms);
        EXPECT_EQ(h.rescans, std::vector<bool>{false}) << "a root's subtree to list: a full rescan";
        EXPECT_EQ(h.watcher->lastEventID(), 100u) << "not advanced";
        EXPECT_TRUE(h.applied.empty());
    }
    Harness h(std::nullopt);
    h.start();
    std::filesystem::rename(h.tree.root(), h.dir.path() / "gone");
    h.deliver({{150, 0, h.tree.at("a/f1")}});
    h.advance(500ms);
    EXPECT_EQ(h.rescans, std::vector<bool>{true}) << "the root is missing";
    EXPECT_EQ(h.watcher->lastEventID(), 100u);
}

TEST(VolumeWatcher, TwoBatchesApartGiveOneApplyAfterTheSecond) {
    Harness h(std::nullopt);
    h.start();
    h.tree.file("a/n1", 1);
    h.deliver({{101, 0, h.tree.at("a/n1")}});
    h.advance(300ms);
    h.tree.file("b/n2", 1);
    h.deliver({{102, 0, h.tree.at("b/n2")}});
    h.advance(499ms);
    EXPECT_TRUE(h.applied.empty());
    h.advance(1ms);
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_NEAR(h.applied[0].first, 0.8, 1e-9);
    EXPECT_EQ(h.applied[0].second.added, 2);
}

TEST(VolumeWatcher, SteadyBatchesStillApplyAtMostTheBoundApart) {
    Harness h(std::nullopt);
    h.start();
    std::uint64_t id = 101;
    for (int k = 0; k < 20; ++k) {  // every 0.3 s for 6 s
        h.tree.file("a/log" + std::to_string(k), k);
        h.deliver({{id++, 0, h.tree.at("a/log" + std::to_string(k))}});
        for (int step = 0; step < 3; ++step) h.advance(100ms);  // applies are seen within 0.1 s
    }
    h.advance(500ms);
    ASSERT_GE(h.applied.size(), 4u);
    double last = 0;
    for (const auto& [when, s] : h.applied) {
        EXPECT_LE(when - last, std::chrono::duration<double>(VolumeWatcher::kMaxApplyDelay).count() + 1e-9)
            << "applied at " << when;
        last = when;
    }
    EXPECT_EQ(h.watcher->lastEventID(), id - 1);
    EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));
}

// A rename's two halves, in one batch or two, on their own or beside other changes: every apply
// leaves the index as a fresh scan of the tree (whose changes are all made before the first
// event), so a moved folder is never found at both places nor at neither.
struct MoveStep {
    std::chrono::milliseconds after;  // from the previous step
    std::vector<FileEvent> batch;     // paths relative to the fixture's root
};
struct MoveCase {
    const char* what;
    std::function<void(Harness&)> change;
    std::vector<MoveStep> steps;
    std::vector<double> appliedAt;  // seconds from the first batch
};

FileEvent moveEvent(std::uint64_t id, std::uint32_t flags, const std::string& rel, std::uint32_t cookie = 0) {
    return FileEvent{id, flags, rel, cookie};
}

TEST(VolumeWatcher, ARenameIsOneChange) {
    using platform::kMovedFrom;
    using platform::kMovedTo;
    const auto outside = [](Harness& h) { return (h.dir.path() / "outside").string(); };
    const std::vector<MoveCase> cases = {
        {"both halves in one batch",
         [](Harness& h) { h.tree.rename("x/y", "b/y"); },
         {{0ms, {moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, kMovedTo, "b/y", 7)}}},
         {0.5}},
        {"the halves in two batches, a change elsewhere beside the first",
         [](Harness& h) {
             h.tree.rename("x/y", "b/y");
             h.tree.file("a/new", 1);
         },
         {{0ms, {moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, 0, "a/new")}},
          {550ms, {moveEvent(103, kMovedTo, "b/y", 7)}}},
         {1.0}},
        {"a renamed file and a folder renamed in place",
         [](Harness& h) {
             h.tree.rename("a/f1", "b/f1 renamed");
             h.tree.rename("a/sub", "a/sub2");
         },
         {{0ms, {moveEvent(101, kMovedFrom, "a/f1", 3), moveEvent(102, kMovedFrom, "a/sub", 4)}},
          {300ms, {moveEvent(103, kMovedTo, "b/f1 renamed", 3), moveEvent(104, kMovedTo, "a/sub2", 4)}}},
         {0.8}},
        {"moved out of the watched folders: removed once the wait is over",
         [&](Harness& h) { std::filesystem::rename(h.tree.at("x/y"), outside(h)); },
         {{0ms, {moveEvent(101, kMovedFrom, "x/y", 8)}}},
         {0.6}},
        {"moved in from outside",
         [&](Harness& h) {
             std::filesystem::create_directories(outside(h) + "/in/deeper");
             std::filesystem::rename(outside(h) + "/in", h.tree.at("a/in"));
         },
         {{0ms, {moveEvent(101, kMovedTo, "a/in", 9)}}},
         {0.5}},
        {"moved, then changed under its new name",
         [](Harness& h) {
             h.tree.rename("x/y", "b/y");
             h.tree.file("b/y/z/later", 4);
         },
         {{0ms, {moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, kMovedTo, "b/y", 7)}},
          {700ms, {moveEvent(103, 0, "b/y/z/later")}}},
         {0.5, 1.2}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(std::nullopt);
        h.checkEachApply([&] {
            return test::dump(*h.index) != test::freshDump(*h.index, {h.tree.root()})
                       ? std::string("the index is unlike the tree")
                       : std::string();
        });
        h.start();
        c.change(h);
        h.t0 = h.clock.now();
        std::uint64_t lastID = 0;
        for (const MoveStep& step : c.steps) {
            for (auto left = step.after; left > 0ms; left -= 50ms)
                h.advance(std::min<std::chrono::milliseconds>(left, 50ms));
            std::vector<FileEvent> batch = step.batch;
            for (FileEvent& e : batch) {
                e.path = h.tree.at(e.path);
                lastID = e.id;
            }
            h.deliver(std::move(batch));
        }
        for (int k = 0; k < 30; ++k) h.advance(50ms);
        EXPECT_EQ(h.wrong, std::vector<std::string>{});
        std::vector<double> at;
        for (const auto& [when, s] : h.applied) at.push_back(std::round(when * 100) / 100);
        EXPECT_EQ(at, c.appliedAt);
        EXPECT_EQ(h.watcher->lastEventID(), lastID);
        EXPECT_EQ(test::duplicateLiveNames(*h.index), std::vector<std::string>{});
    }
}

// While the refresh of a rename scans the folder at its new place, what searches see of the index
// (the published entries and their deleted flags) holds the folder and everything below it at
// exactly one place, and the live count holds no entry twice; afterwards it is at the new place.
TEST(VolumeWatcher, AMovedFolderIsAtOnePlaceWhileItsNewPlaceIsScanned) {
    Harness h(std::nullopt);
    connectToEventSource(*h.index, h.source.get());
    const std::int64_t live = h.index->liveCount();
    const std::size_t before = h.liveUnder("x/y");
    ASSERT_EQ(before, 3u) << "y, y/z and y/z/f";
    std::vector<std::string> seen;
    int scanned = 0;
    h.source->onWatch = [&](const std::string& path) {
        if (!platform::isSameOrUnder(path, h.tree.at("b/y"))) return;
        ++scanned;
        const std::size_t atOld = h.liveUnder("x/y");
        const std::size_t atNew = h.liveUnder("b/y");
        if (atOld != 0 && atNew != 0) seen.push_back("at both places while scanning " + path);
        if (atOld == 0 && atNew == 0) seen.push_back("at neither place while scanning " + path);
        if (atOld != 0 && atOld != before) seen.push_back("partly at the old place: " + std::to_string(atOld));
        if (h.index->liveCount() != live) seen.push_back("live count " + std::to_string(h.index->liveCount()));
    };
    h.start();
    h.tree.rename("x/y", "b/y");
    h.deliver({{101, platform::kMovedFrom, h.tree.at("x/y"), 7}, {102, platform::kMovedTo, h.tree.at("b/y"), 7}});
    h.advance(500ms);
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_GT(scanned, 0) << "the new place was scanned";
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(h.liveUnder("x/y"), 0u);
    EXPECT_EQ(h.liveUnder("b/y"), before);
    EXPECT_EQ(h.index->liveCount(), live);
    EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));
    disconnectFromEventSource(*h.index);
}

// A listing reads a folder as it is when the apply runs, which can be after a rename whose events
// are still on their way: the folder the rename left, or the one it reached, is listed for another
// change told in it. The rename's place in the index stays as it was until its own events come,
// so every apply finds the folder at one place, never at both nor at neither; an item that came
// with nothing told of it is taken when its folder is listed again as a whole.
TEST(VolumeWatcher, AListingThatMeetsARenameBeforeItsEventsLeavesItToThem) {
    using platform::kMovedFrom;
    using platform::kMovedTo;
    struct Case {
        const char* what;
        const char* told;                // a file made in this folder, told in the first batch
        std::vector<FileEvent> renamed;  // the rename's events, 300 ms after the first apply
        std::vector<double> appliedAt;
    };
    const std::vector<Case> cases = {
        {"the folder it reached is listed first", "b/new",
         {moveEvent(102, kMovedFrom, "x/y", 7), moveEvent(103, kMovedTo, "b/y", 7)}, {0.5, 1.3}},
        {"the folder it left is listed first", "x/new",
         {moveEvent(102, kMovedFrom, "x/y", 7), moveEvent(103, kMovedTo, "b/y", 7)}, {0.5, 1.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(std::nullopt);
        h.checkEachApply([&] {
            std::string found;
            const std::size_t atOld = h.liveUnder("x/y"), atNew = h.liveUnder("b/y");
            if ((atOld == 0) == (atNew == 0))
                found = std::to_string(atOld) + " entries at the old place, " + std::to_string(atNew) + " at the new";
            if (!test::duplicateLiveNames(*h.index).empty()) found += " a name held twice";
            return found;
        });
        h.start();
        h.deliver({{100, platform::kHistoryDone, ""}});
        h.tree.file(c.told, 1);
        h.tree.rename("x/y", "b/y");
        h.t0 = h.clock.now();
        h.deliver({{101, 0, h.tree.at(c.told)}});
        for (int k = 0; k < 16; ++k) h.advance(50ms);  // the first apply, and 300 ms
        std::vector<FileEvent> batch = c.renamed;
        for (FileEvent& e : batch) e.path = h.tree.at(e.path);
        if (!batch.empty()) h.deliver(std::move(batch));
        for (int k = 0; k < 40; ++k) h.advance(50ms);
        EXPECT_EQ(h.wrong, std::vector<std::string>{});
        std::vector<double> at;
        for (const auto& [when, s] : h.applied) at.push_back(std::round(when * 100) / 100);
        EXPECT_EQ(at, c.appliedAt);
        EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));
    }

    SCOPED_TRACE("moved in with no event told: taken when its folder is listed again as a whole");
    Harness h(std::nullopt);
    h.start();
    h.deliver({{100, platform::kHistoryDone, ""}});
    h.tree.file("b/new", 1);
    const std::filesystem::path outside = h.dir.path() / "outside";
    std::filesystem::create_directories(outside / "deeper");
    std::filesystem::rename(outside, h.tree.at("b/in"));
    h.t0 = h.clock.now();
    h.deliver({{101, 0, h.tree.at("b/new")}});
    h.advance(500ms);
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_EQ(h.applied[0].second.untold,
              (std::vector<std::pair<std::string, std::string>>{{h.tree.at("b"), "in"}}));
    EXPECT_NE(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()})) << "b/in is not taken yet";
    for (int k = 0; k < 12; ++k) h.advance(50ms);
    ASSERT_EQ(h.applied.size(), 2u);
    EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));
}

// A folder renamed again before the first rename is applied: the place the first rename reached
// no longer holds it, and the events of where it went come in a later batch. The folder stays at
// its old place until they do, then goes to where it is, in one step.
TEST(VolumeWatcher, ARenameWhoseFolderMovedOnWaitsForWhereItWent) {
    using platform::kMovedFrom;
    using platform::kMovedTo;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> renames;  // made on disk before any event
        std::vector<std::vector<FileEvent>> batches;               // 300 ms apart
        bool leavesTheTree = false;
        // Renamed the moment the first refresh scans it at the place it reached: after the listing
        // that found it there.
        std::pair<const char*, const char*> whileScanned{};
    };
    // Each rename of a folder is also told by the folder itself, at the place it reached.
    const std::vector<Case> cases = {
        {"moved on once",
         {{"x/y", "b/y"}, {"b/y", "a/y"}},
         {{moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, kMovedTo, "b/y", 7), moveEvent(103, 0, "b/y")},
          {moveEvent(104, kMovedFrom, "b/y", 8), moveEvent(105, kMovedTo, "a/y", 8), moveEvent(106, 0, "a/y")}}},
        {"moved on twice, a batch each",
         {{"x/y", "b/y"}, {"b/y", "a/y"}, {"a/y", "a/sub/y"}},
         {{moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, kMovedTo, "b/y", 7), moveEvent(103, 0, "b/y")},
          {moveEvent(104, kMovedFrom, "b/y", 8), moveEvent(105, kMovedTo, "a/y", 8), moveEvent(106, 0, "a/y")},
          {moveEvent(107, kMovedFrom, "a/y", 9), moveEvent(108, kMovedTo, "a/sub/y", 9),
           moveEvent(109, 0, "a/sub/y")}}},
        {"moved on out of the watched folders",
         {{"x/y", "b/y"}, {"b/y", "../away"}},
         {{moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, kMovedTo, "b/y", 7), moveEvent(103, 0, "b/y")},
          {moveEvent(104, kMovedFrom, "b/y", 8)}},
         true},
        {"moved on while its new place was scanned",
         {{"x/y", "b/y"}},
         {{moveEvent(101, kMovedFrom, "x/y", 7), moveEvent(102, kMovedTo, "b/y", 7), moveEvent(103, 0, "b/y")},
          {moveEvent(104, kMovedFrom, "b/y", 8), moveEvent(105, kMovedTo, "a/y", 8), moveEvent(106, 0, "a/y")}},
         false,
         {"b/y", "a/y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(std::nullopt);
        const std::size_t whole = h.liveUnder("x/y");  // y, y/z and y/z/f
        h.checkEachApply([&] {
            std::string counts;
            int places = 0;
            for (const char* place : {"x/y", "b/y", "a/y", "a/sub/y"}) {
                const std::size_t n = h.liveUnder(place);
                places += n > 0;
                if (n != 0 && n != whole) ++places;  // part of it
                counts += (counts.empty() ? "" : " ") + std::to_string(n);
            }
            return places > 1 || (places == 0 && !c.leavesTheTree) ? counts : std::string();
        });
        connectToEventSource(*h.index, h.source.get());
        bool renamedWhileScanned = false;
        h.source->onWatch = [&](const std::string& path) {
            if (!c.whileScanned.first || renamedWhileScanned || path != h.tree.at(c.whileScanned.first)) return;
            renamedWhileScanned = true;
            h.tree.rename(c.whileScanned.first, c.whileScanned.second);
        };
        h.start();
        h.deliver({{100, platform::kHistoryDone, ""}});
        for (const auto& [from, to] : c.renames) h.tree.rename(from, to);
        for (const std::vector<FileEvent>& events : c.batches) {
            std::vector<FileEvent> batch = events;
            for (FileEvent& e : batch) e.path = h.tree.at(e.path);
            h.deliver(std::move(batch));
            for (int k = 0; k < 16; ++k) h.advance(50ms);  // an apply, and 300 ms
        }
        for (int k = 0; k < 40; ++k) h.advance(50ms);
        EXPECT_EQ(renamedWhileScanned, c.whileScanned.first != nullptr);
        EXPECT_EQ(h.wrong, std::vector<std::string>{});
        EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));
        disconnectFromEventSource(*h.index);
    }
}

TEST(VolumeWatcher, FlushAppliesARenamesFirstHalfStillWaiting) {
    Harness h(std::nullopt);
    h.start();
    std::filesystem::rename(h.tree.at("x/y"), h.dir.path() / "elsewhere");
    h.deliver({{101, platform::kMovedFrom, h.tree.at("x/y"), 5}});
    h.watcher->flush();
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_EQ(test::dump(*h.index), test::freshDump(*h.index, {h.tree.root()}));
    EXPECT_EQ(h.watcher->lastEventID(), 101u);
}

// A compaction's hand-over while folders move: whether the move was applied to the old index
// before the watcher follows the new one or is still pending then, the new index ends as a fresh
// scan of the tree, each moved entry once; the compaction's own hand-over afterwards adds nothing.
TEST(VolumeWatcher, ARenameDuringACompactionsHandOverReachesTheNewIndexOnce) {
    for (const bool appliedBeforeFollow : {true, false}) {
        SCOPED_TRACE(appliedBeforeFollow ? "applied to the old index" : "pending at the follow");
        Harness h(std::nullopt);
        h.start();
        std::optional<VolumeIndex::Compacted> made = h.index->compacted();
        ASSERT_TRUE(made);
        const std::shared_ptr<VolumeIndex> fresh = made->index;
        h.index->passOnChanges(*fresh, 2);

        h.tree.rename("x/y", "b/y");
        h.tree.file("b/y/z/new", 2);
        h.deliver({{101, platform::kMovedFrom, h.tree.at("x/y"), 7}, {102, platform::kMovedTo, h.tree.at("b/y"), 7}});
        if (appliedBeforeFollow) h.advance(500ms);
        h.watcher->follow(fresh);
        h.settle();
        if (!appliedBeforeFollow) h.advance(500ms);
        ASSERT_EQ(h.applied.size(), 1u);
        EXPECT_EQ(h.index->handOver(fresh, 2), RefreshStats{}) << "nothing is left to hand over";
        const std::vector<std::string> expected = test::freshDump(*fresh, {h.tree.root()});
        EXPECT_EQ(test::dump(*fresh), expected);
        EXPECT_EQ(fresh->liveCount(), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(test::duplicateLiveNames(*fresh), std::vector<std::string>{});

        // Later renames are applied to the new index.
        h.tree.rename("b/y", "a/y");
        h.deliver({{103, platform::kMovedFrom, h.tree.at("b/y"), 8}, {104, platform::kMovedTo, h.tree.at("a/y"), 8}});
        h.advance(500ms);
        EXPECT_EQ(test::dump(*fresh), test::freshDump(*fresh, {h.tree.root()}));
        EXPECT_EQ(h.watcher->lastEventID(), 104u);
    }
}

TEST(VolumeWatcher, StopCancelsThePendingApplyAndFlushAppliesIt) {
    Harness h(std::nullopt);
    h.start();
    h.tree.file("a/n1", 1);
    h.deliver({{101, 0, h.tree.at("a/n1")}});
    h.watcher->stop();
    h.advance(2s);
    EXPECT_TRUE(h.applied.empty());
    h.watcher->flush();
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_EQ(h.watcher->lastEventID(), 101u);

    // start() after stop() opens from what was applied.
    h.start();
    EXPECT_EQ(h.source->openedFrom, (std::vector<std::uint64_t>{100, 101}));
}

TEST(VolumeWatcher, HistoryDoneWithLaterEventsInOneBatchAppliesOnce) {
    Harness h(std::uint64_t{50});
    h.start();
    h.tree.file("a/n1", 1);
    h.tree.file("b/n2", 1);
    h.deliver({{60, 0, h.tree.at("a/n1")}, {70, platform::kHistoryDone, ""}, {71, 0, h.tree.at("b/n2")}});
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_EQ(h.applied[0].second, stats(2, 2, 0, 2));
    EXPECT_EQ(h.caughtUp, 1);
    EXPECT_EQ(h.watcher->lastEventID(), 71u);
}

TEST(VolumeWatcher, AFailingOpenIsReportedOnceAndALaterStartTriesAgain) {
    Harness h(std::nullopt);
    h.source->failOpen = true;
    h.start();
    h.advance(5s);
    EXPECT_EQ(h.startFailed, 1);
    EXPECT_EQ(h.caughtUp, 0);
    h.source->failOpen = false;
    h.start();
    EXPECT_EQ(h.startFailed, 1);
    EXPECT_EQ(h.caughtUp, 1);
}

TEST(VolumeWatcher, VerboseLineForASubtreeRescan) {
    quorvanta::test::VerboseOverride verbose(true);
    Harness h(std::nullopt);
    h.start();
    ::testing::internal::CaptureStderr();
    h.deliver({{4660, platform::kMustScanSubDirs | platform::kKernelDropped, h.tree.at("a")}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fsevents: rescan subtree " + h.tree.at("a") + " flags=0x5 id=4660\n");
}

TEST(EventSourceProcess, FseUUIDAnswersFromTheInstalledSource) {
    platform::setProcessEventSource(std::make_shared<platform::RecordedSource>(platform::Journal{"journal-9", {}}));
    EXPECT_EQ(VolumeID::fseUUID("/"), "journal-9");
    platform::setProcessEventSource(nullptr);
    EXPECT_EQ(VolumeID::fseUUID("/"), std::nullopt) << "the live source keeps no history";
}

}  // namespace
}  // namespace quorvanta::core
