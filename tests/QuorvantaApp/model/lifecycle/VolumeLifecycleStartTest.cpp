// Starting volumes: the first full scan to its watcher, folders deeper than PATH_MAX and those that
// cannot be read, folders beyond the watch limit, the resume rules of a loaded snapshot as one
// table, and the watcher's own rules (one stream, a replacement keeps content search).
#include "tests/QuorvantaApp/model/lifecycle/LifecycleTestSupport.h"

#include "QuorvantaApp/model/entry/Serving.h"
#include "QuorvantaCore/content/ContentIndex.h"
#include "QuorvantaCore/index/ScanTimes.h"
#include "tests/platform/WatchRoom.h"
#include "tests/support/DeepTree.h"
#include "tests/support/LanguageScope.h"

#include <cstdio>

namespace quorvanta::app::test {
namespace {

using Resume = core::VolumeID::Resume;

// The written text of a message stream made with tmpfile(), which it closes.
std::string messagesWritten(std::FILE* messages) {
    std::rewind(messages);
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), messages));
    std::fclose(messages);
    return text;
}

TEST(VolumeLifecycle, FirstScanPublishesBeforeTheOrdersThenSavesAllFiveAndWatches) {
    LifeWorld world;
    const FixtureTree tree = world.tree("vol");
    // A file appears in a folder just before the scan lists it.
    world.events->setOnWatch([&, done = std::make_shared<std::atomic<bool>>(false)](const std::string& path) {
        if (path == tree.at("a/sub") && !done->exchange(true)) tree.file("a/sub/during-scan", 3);
    });
    auto model = world.model({tree.root()});
    const auto volume = model->volumes->at(0);
    ASSERT_TRUE(volume->scanning.get());
    Gate orders;
    volume->index()->setBuildHookForTesting([&](core::SortKey, core::VolumeIndex::BuildEvent event) {
        if (event == core::VolumeIndex::BuildEvent::build) orders.hold();
    });
    model->setQuery("f");
    model->startScans();
    world.waitScanned(*volume);
    orders.waitUntilHeld();
    world.settle(*model);
    EXPECT_EQ(volume->count.get(), volume->index()->liveCount());
    EXPECT_GT(volume->count.get(), 10);
    EXPECT_EQ(rowNames(*model->results.get()).size(), 3u) << "f1, f2 and x/y/z/f before any order exists";
    EXPECT_EQ(volume->index()->staleKeys().size(), 5u);
    EXPECT_FALSE(volume->watcher);

    orders.release();
    world.waitWatcher(*volume);
    EXPECT_TRUE(volume->updating.get()) << "catching up";
    world.catchUp(*volume);
    EXPECT_FALSE(volume->updating.get());
    EXPECT_TRUE(holds(*volume->index(), tree.at("a/sub/during-scan")));
    EXPECT_FALSE(fs::exists(world.data() / core::ScanTimes::fileName)) << "scan times are for network volumes";
    EXPECT_FALSE(volume->lastScanned.get());

    const std::string snapshot = volume->snapshotPath();
    model.reset();  // waits for the save queued on the scan queue
    const auto loaded = core::VolumeIndex::load(snapshot, {});
    ASSERT_TRUE(loaded);
    for (const core::SortKey key : core::allSortKeys)
        EXPECT_TRUE(loaded->index->usablePerm(key)) << core::rawValue(key) << " missing from the snapshot";
    EXPECT_EQ(loaded->info.root, tree.root());
    EXPECT_EQ(loaded->info.uuid, volume->uuid());
    EXPECT_EQ(loaded->info.exclHash, volume->configHash());
}

TEST(VolumeLifecycle, AFirstScanReachesDeepFoldersAndTellsThoseItCannotRead) {
    quorvanta::test::LanguageScope english("en");
    LifeWorld world;
    const std::string root = (world.dir.path() / "deep").string();
    fs::create_directories(root);
    const auto end = quorvanta::test::DeepFolder::chain(root, 22, 208);
    end.file("leaf.txt", "x");
    // A folder the loop guard keeps out, its file never indexed: told with the guard as its reason.
    const std::string loop = root + "/l/l/l/l/l/l";
    world.dir.write("deep/l/l/l/l/l/l/kept-out.txt", "x");
    const std::string swapped = end.folder("swapped").path();
    // Just before the scan opens it, "swapped" becomes a link to the folder it was: the scan cannot
    // read it as a folder.
    world.events->setOnWatch([&](const std::string& path) {
        if (path != swapped) return;
        ASSERT_EQ(renameat(end.fd(), "swapped", end.fd(), "swapped.was"), 0);
        ASSERT_EQ(symlinkat("swapped.was", end.fd(), "swapped"), 0);
    });
    auto model = world.model({root});
    std::FILE* messages = std::tmpfile();
    ASSERT_NE(messages, nullptr);
    const core::Connection told = tellUnreadableFolders(*model, messages);
    int found = 0;
    const core::Connection counted = model->unreadableFound.connect(
        [&](const std::shared_ptr<VolumeState>&, const std::vector<core::UnreadableFolder>&) { ++found; });
    const auto volume = model->volumes->at(0);
    model->startScans();
    world.waitScanned(*volume);

    EXPECT_TRUE(holds(*volume->index(), end.path() + "/leaf.txt"));
    EXPECT_FALSE(holds(*volume->index(), loop + "/kept-out.txt"));
    EXPECT_EQ(volume->count.get(), 1 + 22 + 2 + 6) << "the root, the chain, the file, the folder not read, the loop";
    // In path order: the loop's "l" sorts after the chain's names, which start with "d".
    const std::vector<core::UnreadableFolder> unread{{swapped, ENOTDIR}, {loop, FIDX_LOOP_SKIPPED}};
    ASSERT_LT(swapped, loop);
    EXPECT_EQ(volume->unreadable.get().folders, unread);
    world.main.runUntil(world.clock.now() + 2s);  // ticks tell nothing twice
    EXPECT_EQ(found, 1);
    EXPECT_EQ(messagesWritten(messages),
              "Quorvanta cannot read the folder " + swapped + ": Not a directory\n" +
                  "Quorvanta cannot read the folder " + loop +
                  ": skipped: its path repeats the same folder names, as a loop would\n");
}

TEST(VolumeLifecycle, FoldersBeyondTheWatchLimitAreToldUntilEveryOneIsWatchedAgain) {
    quorvanta::test::LanguageScope english("en");
    platform::test_support::WatchRoom room(2);
    LifeWorld world;
    world.live = std::make_shared<platform::InotifySource>(world.clock, room.addWatch());
    world.events = std::make_shared<CountingSource>(world.live);
    const FixtureTree tree = world.tree("vol");
    auto model = world.model({tree.root()});
    std::FILE* messages = std::tmpfile();
    ASSERT_NE(messages, nullptr);
    const core::Connection told = tellPolledFolders(*model, messages);
    std::vector<std::int64_t> changes;
    const core::Connection counted = model->pollingChanged.connect([&](std::int64_t n) { changes.push_back(n); });
    const auto volume = model->volumes->at(0);
    model->startScans();
    world.waitScanned(*volume);
    world.waitWatcher(*volume);
    world.catchUp(*volume);
    world.main.runUntil(world.clock.now() + 2s);  // ticks publish, and tell nothing twice
    const auto polled = static_cast<std::int64_t>(world.live->polledFolders());
    ASSERT_GT(polled, 0);
    EXPECT_EQ(volume->polledFolders.get(), polled);
    EXPECT_EQ(changes, std::vector<std::int64_t>{polled});

    room.set(1'000'000);  // the limit was raised
    world.clock.advance(platform::InotifySource::kPollInterval);
    world.live->drain();  // the poll round has run
    world.main.runUntil(world.clock.now() + 2s);
    EXPECT_EQ(world.live->polledFolders(), 0u);
    EXPECT_EQ(volume->polledFolders.get(), 0);
    EXPECT_EQ(changes, (std::vector<std::int64_t>{polled, 0}));
    EXPECT_EQ(messagesWritten(messages),
              "Quorvanta has reached the system’s limit of watched folders (fs.inotify.max_user_watches); folders "
              "checked only once a minute instead: " +
                  std::to_string(polled) +
                  ". Raising the limit makes them live.\n"
                  "Quorvanta watches every folder live again.\n");
}

// How each resume rule brings a snapshot up to date with changes made while the model was down.
struct ResumeCase {
    const char* name;
    std::optional<Resume> mode;
    bool fullScan;     // the index is scanned anew
    bool watched;      // a watcher runs afterwards
    bool changesSeen;  // the new file, the grown file and the touched file are current
};

TEST(VolumeLifecycle, ResumeRules) {
    const ResumeCase cases[] = {
        {"reconcile", Resume::reconcile, false, true, true},
        {"scheduled", Resume::scheduled, false, false, false},
        {"replay", Resume::replay, false, true, true},
        {"none", std::nullopt, true, true, true},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree tree = world.tree("vol");
        const bool replay = c.mode == Resume::replay;
        if (replay)
            world.events = std::make_shared<CountingSource>(
                std::make_shared<platform::RecordedSource>(platform::Journal{"journal-1", {}}));
        std::uint64_t savedID = 0;
        {
            auto first = world.model({tree.root()});
            const auto volume = first->volumes->at(0);
            first->startScans();
            world.waitWatcher(*volume);
            world.catchUp(*volume);
            savedID = volume->watcher->lastEventID();
        }  // released: the snapshot is on disk

        // While the model is down: a new file (its folder's time moves), a file grown in place
        // and a file touched (neither moves a folder's time).
        tree.file("b/new-while-down", 4);
        tree.resizeKeepingTimes("a/sub/g", 500);
        tree.setTime("x/y/z/f", core::test::kFixedTime + 3600);
        if (replay) {
            platform::Journal journal{"journal-1", {}};
            journal.events = {{savedID + 1, 0, tree.at("b/new-while-down")},
                              {savedID + 2, 0, tree.at("a/sub/g")},
                              {savedID + 3, 0, tree.at("x/y/z/f")}};
            world.events = std::make_shared<CountingSource>(std::make_shared<platform::RecordedSource>(journal));
        }
        // A change between the watcher's start and the reconcile.
        if (c.mode == Resume::reconcile) world.events->setOnOpen([&] { tree.file("b/between", 2); });

        world.resumeMode = c.mode;
        auto model = world.model({tree.root()});
        const auto volume = model->volumes->at(0);
        EXPECT_EQ(volume->loaded().has_value(), !c.fullScan);
        model->startScans();
        if (c.fullScan) world.waitScanned(*volume);
        if (c.watched) {
            world.waitWatcher(*volume);
            world.main.waitUntil([&] { return !volume->updating.get() || c.fullScan || replay; });
            world.catchUp(*volume);
        }
        world.main.drain();
        EXPECT_FALSE(volume->updating.get());
        EXPECT_EQ(volume->watcher != nullptr, c.watched);
        EXPECT_EQ(volume->index()->scanSeconds() > 0, c.fullScan);
        const auto& index = *volume->index();
        EXPECT_EQ(holds(index, tree.at("b/new-while-down")), c.changesSeen);
        EXPECT_EQ(index.size(entryAt(index, tree.at("a/sub/g"))) == 500, c.changesSeen);
        EXPECT_EQ(index.mtime(entryAt(index, tree.at("x/y/z/f"))) == core::test::kFixedTime + 3600, c.changesSeen);
        if (c.mode == Resume::reconcile) {
            EXPECT_TRUE(holds(index, tree.at("b/between")));
            EXPECT_EQ(core::test::dump(index), core::test::freshDump(index, {tree.root()}));
        }
    }
}

// Changes that move no folder's time, as a restore from a backup that keeps the times leaves
// them, and a name damaged in the snapshot: after the resume only what is on disk is listed.
TEST(VolumeLifecycle, AResumeListsOnlyWhatIsOnDiskWhereNoFolderTimeMoved) {
    LifeWorld world;
    const FixtureTree tree = world.tree("vol");
    tree.file("b/tone2.wav", 9);
    tree.fixTimes();
    std::string snapshot;
    {
        auto first = world.model({tree.root()});
        const auto volume = first->volumes->at(0);
        first->startScans();
        world.waitWatcher(*volume);
        world.catchUp(*volume);
        snapshot = volume->snapshotPath();
    }  // released: the snapshot is on disk

    tree.remove("b/h");
    tree.rename("a/f1", "a/f9");
    tree.remove("a/sub/g");
    tree.dir("a/sub/g");
    tree.file("a/sub/g/inside", 4);
    tree.fixTimes();
    // One name byte of the snapshot damaged: "tone2.wav" reads "tonf2.wav".
    std::string bytes = fileBytes(snapshot);
    const std::size_t at = bytes.find("tone2.wav");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] = 'f';
    std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << bytes;

    auto model = world.model({tree.root()});
    const auto volume = model->volumes->at(0);
    ASSERT_TRUE(volume->loaded());
    ASSERT_TRUE(holds(*volume->index(), tree.at("b/tonf2.wav"))) << "the damaged name was not loaded";
    model->startScans();
    world.waitWatcher(*volume);
    world.main.waitUntil([&] { return !volume->updating.get(); });
    world.catchUp(*volume);
    const auto& index = *volume->index();
    EXPECT_EQ(core::test::dump(index), core::test::freshDump(index, {tree.root()}));
    EXPECT_EQ(world.search(*model, "tone"), std::vector<std::string>{"0:tone2.wav"});
    EXPECT_EQ(world.search(*model, "f9"), std::vector<std::string>{"0:f9"});
    EXPECT_EQ(world.search(*model, "inside"), std::vector<std::string>{"0:inside"});
    EXPECT_FALSE(holds(index, tree.at("b/h")));
    EXPECT_FALSE(holds(index, tree.at("a/f1")));
}

TEST(VolumeLifecycle, AWatcherStartedTwiceLeavesOneStream) {
    LifeWorld world;
    const FixtureTree tree = world.tree("vol");
    auto model = world.model({tree.root()});
    const auto volume = model->volumes->at(0);
    model->startScans();
    world.waitWatcher(*volume);
    world.catchUp(*volume);
    ASSERT_EQ(world.events->openStreams(), 1);
    model->startWatcher(volume, volume->watcher->lastEventID());
    world.catchUp(*volume);
    EXPECT_EQ(world.events->openStreams(), 1) << "the earlier watcher's stream stayed open";

    // The remaining watcher is live: a new file shows.
    tree.file("b/after", 1);
    world.catchUp(*volume);
    EXPECT_TRUE(holds(*volume->index(), tree.at("b/after")));
}

TEST(VolumeLifecycle, AReplacementKeepsContentSearch) {
    LifeWorld world;
    const FixtureTree tree = world.tree("vol");
    { std::ofstream(tree.at("a/letter.txt")) << "the quorvantaword invoice\n"; }
    world.prefs.setContentFolders({tree.root()});
    auto model = world.model({tree.root()});
    const auto first = model->volumes->at(0);
    model->startScans();
    world.waitWatcher(*first);
    world.catchUp(*first);
    world.content->update(*first->index(), tree.root(), {tree.root()});
    model->setQuery("content:quorvantaword");
    world.settle(*model);
    ASSERT_EQ(rowNames(*model->results.get()), std::vector<std::string>{"0:letter.txt"});

    model->rescan(first);
    const auto replacement = first->pendingScan;
    ASSERT_TRUE(replacement);
    world.main.waitUntil([&] { return model->volumes->at(0) == replacement; });
    world.settle(*model);
    EXPECT_EQ(rowNames(*model->results.get()), std::vector<std::string>{"0:letter.txt"});
    world.waitWatcher(*replacement);
}

}  // namespace
}  // namespace quorvanta::app::test
