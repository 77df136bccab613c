// Compaction of a running volume: once its deleted entries reach the floor and the share, the tick
// makes its index afresh of the live entries and swaps a successor in. Searches while it runs and
// after it give the same hits, changes made meanwhile reach the new index, the side data comes
// along (sort orders, audio facts, global order, content index), the snapshot written after it
// holds only the live entries, and the old index is let go.
#include "tests/QuorvantaApp/model/lifecycle/LifecycleTestSupport.h"

#include "QuorvantaApp/model/maintenance/Maintenance.h"
#include "QuorvantaCore/audio_table/AudioTable.h"

namespace quorvanta::app::test {
namespace {

using maintenance::kCompactionFloor;

// A tree of the fixture and a folder "churn" with 30 files c0.txt .. c29.txt.
FixtureTree churnTree(LifeWorld& world, const std::string& name) {
    FixtureTree tree = world.tree(name);
    tree.dir("churn");
    for (int f = 0; f < 30; ++f) tree.file("churn/c" + std::to_string(f) + ".txt", static_cast<std::uint64_t>(f));
    return tree;
}

// The volume's deleted count brought to `deleted`: ten files of "churn" removed on disk (their
// entries flagged by the watcher), the rest counted only, as if more had come and gone.
void deleteUpTo(LifeWorld& world, const FixtureTree& tree, VolumeState& volume, std::int64_t deleted) {
    for (int f = 20; f < 30; ++f) tree.remove("churn/c" + std::to_string(f) + ".txt");
    world.catchUp(volume);
    ASSERT_EQ(volume.index()->deletedCount(), 10);
    volume.index()->countChangesForTesting(0, deleted - 10);
}

// Ticks until a compaction of the volume at `position` starts, then runs what the model posts
// until a successor has taken its place and the old index has handed over; gives the successor.
std::shared_ptr<VolumeState> waitCompacted(LifeWorld& world, AppModel& model, const VolumeState& volume,
                                           std::size_t position = 0) {
    const auto swapped = [&] {
        const auto now = model.volumes->at(position);
        return now.get() != &volume && !now->compacting;
    };
    for (int tick = 0; tick < 40 && !volume.compacting && !swapped(); ++tick) {
        world.main.waitUntil([&] { return !model.globalBuilding(); });
        world.main.runUntil(world.clock.now() + maintenance::kTickPeriod);
    }
    EXPECT_TRUE(waitBounded(world.main, swapped)) << "no compaction";
    return model.volumes->at(position);
}

TEST(VolumeCompaction, StartsAtTheFloorAndSwapsInAnIndexOfTheLiveEntries) {
    LifeWorld world;
    const FixtureTree tree = churnTree(world, "t");
    auto model = world.model({tree.root()});
    std::shared_ptr<VolumeState> volume = model->volumes->at(0);
    model->startScans();
    world.waitWatcher(*volume);
    world.catchUp(*volume);
    const std::vector<std::string> before = world.search(*model, ".txt");
    deleteUpTo(world, tree, *volume, kCompactionFloor - 1);
    const std::vector<std::string> afterRemoval = world.search(*model, ".txt");
    ASSERT_EQ(afterRemoval.size() + 10, before.size());

    // One short of the floor: the ticks leave the volume as it is.
    world.main.runUntil(world.clock.now() + 3s);
    EXPECT_EQ(model->volumes->at(0), volume);
    EXPECT_FALSE(volume->compacting);

    volume->index()->countChangesForTesting(0, 1);
    const std::uint32_t live = volume->index()->count() - 10;  // the ten flagged are all that went
    const auto watcher = volume->watcher;
    const std::weak_ptr<core::VolumeIndex> oldIndex = volume->index();
    const std::shared_ptr<VolumeState> fresh = waitCompacted(world, *model, *volume);
    EXPECT_EQ(fresh->id(), volume->id());
    EXPECT_EQ(fresh->index()->count(), live);
    EXPECT_EQ(fresh->index()->deletedCount(), 0);
    EXPECT_EQ(fresh->count.get(), live);
    EXPECT_EQ(fresh->watcher, watcher) << "the watcher follows the new index";
    EXPECT_EQ(volume->watcher, nullptr);
    EXPECT_EQ(world.search(*model, ".txt"), afterRemoval);

    // The snapshot written after it holds the live entries only.
    world.main.waitUntil([&] { return !fresh->index()->hasUnsavedChanges(); });
    const auto saved = core::VolumeIndex::peek(fresh->snapshotPath());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->info.storeID, fresh->index()->storeID());
    EXPECT_EQ(saved->info.deleted, 0u);
    EXPECT_EQ(saved->entries, live);

    // The watcher applies to the new index: a file made now is found.
    tree.file("churn/after.txt", 1);
    world.catchUp(*fresh);
    EXPECT_TRUE(holds(*fresh->index(), tree.at("churn/after.txt")));
    EXPECT_EQ(world.search(*model, ".txt").size(), afterRemoval.size() + 1);

    // Once the rows shown are the new index's, nothing holds the old one: a tick lets it go, on the
    // scan queue.
    volume.reset();
    world.settle(*model);
    model->audioQueue().sync([] {});
    model->contentQueue().sync([] {});
    world.main.runUntil(world.clock.now() + maintenance::kTickPeriod);
    for (int wait = 0; wait < 2000 && !oldIndex.expired(); ++wait) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(oldIndex.expired());
}

TEST(VolumeCompaction, SearchesWhileItRunsGiveTheSameHitsAndChangesMeanwhileReachTheNewIndex) {
    LifeWorld world;
    const FixtureTree tree = churnTree(world, "t");
    auto model = world.model({tree.root()});
    const std::shared_ptr<VolumeState> volume = model->volumes->at(0);
    model->startScans();
    world.waitWatcher(*volume);
    world.catchUp(*volume);
    deleteUpTo(world, tree, *volume, kCompactionFloor);
    const std::vector<std::string> before = world.search(*model, ".txt");

    // A refresh of the old index holds its refresh lock (at the listing of "churn", where a file
    // was just made); the compaction that the next tick starts waits for it.
    Gate gate;
    holdNextScan(world, gate);
    tree.file("churn/made-meanwhile.txt", 5);
    model->filesChanged({{volume, {tree.at("churn")}}});
    gate.waitUntilHeld();
    world.events->setOnWatch(nullptr);
    world.main.runUntil(world.clock.now() + maintenance::kTickPeriod);
    ASSERT_TRUE(volume->compacting);
    EXPECT_EQ(world.search(*model, ".txt"), before) << "searches meanwhile read the old index";
    EXPECT_EQ(model->volumes->at(0), volume);

    gate.release();
    const std::shared_ptr<VolumeState> fresh = waitCompacted(world, *model, *volume);
    EXPECT_TRUE(holds(*fresh->index(), tree.at("churn/made-meanwhile.txt")));

    // A refresh that took the old index before the swap (a file action's) is made on the new one.
    tree.file("churn/through-the-old-index.txt", 6);
    volume->index()->refresh({tree.at("churn")}, {}, 1);
    EXPECT_TRUE(holds(*fresh->index(), tree.at("churn/through-the-old-index.txt")));
    EXPECT_FALSE(holds(*volume->index(), tree.at("churn/through-the-old-index.txt")));

    std::vector<std::string> expected = before;
    for (const char* name : {"made-meanwhile.txt", "through-the-old-index.txt"})
        expected.push_back(std::string("0:") + name);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> now = world.search(*model, ".txt");
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
}

TEST(VolumeCompaction, SortOrdersAudioFactsTheGlobalOrderAndTheContentIndexComeAlong) {
    LifeWorld world;
    const FixtureTree one = churnTree(world, "one");
    const FixtureTree two = churnTree(world, "two");
    auto model = world.model({one.root(), two.root()});
    const std::shared_ptr<VolumeState> volume = model->volumes->at(0);
    const std::shared_ptr<VolumeState> other = model->volumes->at(1);
    model->startScans();
    world.waitWatcher(*volume);
    world.waitWatcher(*other);
    world.catchUp(*volume);
    world.catchUp(*other);
    world.main.waitUntil([&] { return model->global() != nullptr; });

    const std::string song = one.at("churn/c3.txt");
    core::AudioMeta meta;
    meta.durationMs = 123000;
    meta.artist = "Someone";
    volume->index()->audioAttached()->upsert({{entryAt(*volume->index(), song), 77, meta}});
    deleteUpTo(world, one, *volume, kCompactionFloor);
    // The orders and the global order already take in the removals (a tick builds nothing more).
    for (const core::SortKey key : core::allSortKeys) volume->index()->rebuildPermutation(key);
    model->setSort(core::SortKey::name, false);
    const std::vector<std::string> byName = world.search(*model, "c");
    const std::uint64_t globalMerges = model->globalMergesForTesting();
    ASSERT_GT(globalMerges, 0u) << "two volumes searched by name go through the global order";
    model->setSort(core::SortKey::size, true);
    const std::vector<std::string> bySize = world.search(*model, "c");

    const std::shared_ptr<VolumeState> fresh = waitCompacted(world, *model, *volume);
    const core::VolumeIndex& index = *fresh->index();
    EXPECT_TRUE(index.staleKeys().empty()) << "the sort orders came along";
    EXPECT_EQ(world.search(*model, "c"), bySize);
    model->setSort(core::SortKey::name, false);
    EXPECT_EQ(world.search(*model, "c"), byName);
    EXPECT_GT(model->globalMergesForTesting(), globalMerges) << "the global order was renumbered, not dropped";
    ASSERT_TRUE(model->global());
    EXPECT_EQ(model->global()->storeIDs(), (std::vector<std::uint64_t>{index.storeID(), other->index()->storeID()}));

    ASSERT_TRUE(index.audio());
    EXPECT_EQ(index.audio()->meta(entryAt(index, song)), meta);
    EXPECT_EQ(index.content(), model->contentIndex());

    // The audio side file is written for the new index: a load of the snapshot finds the facts.
    world.main.waitUntil([&] { return !index.hasUnsavedChanges(); });
    model->audioQueue().sync([] {});
    const auto loaded = core::VolumeIndex::load(fresh->snapshotPath(), {});
    ASSERT_TRUE(loaded);
    loaded->index->loadAudio(fresh->snapshotPath());
    ASSERT_TRUE(loaded->index->audio());
    EXPECT_EQ(loaded->index->audio()->meta(entryAt(*loaded->index, song)), meta);
}

}  // namespace
}  // namespace quorvanta::app::test
