#include "QuorvantaCore/audio_table/AudioTable.h"
#include "QuorvantaCore/content/ContentIndex.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "tests/QuorvantaCore/index/RefreshTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>

namespace quorvanta::core {
namespace {

using test::FixtureTree;

// The live entries of an index by path.
std::map<std::string, std::uint32_t> liveEntriesByPath(const VolumeIndex& index) {
    std::map<std::string, std::uint32_t> out;
    for (std::uint32_t i = 0; i < index.count(); ++i)
        if (!index.flags(i).contains(EntryFlags::deleted)) out.emplace(index.path(i), i);
    return out;
}

// The paths of every live entry in the key's order, through the index's permutation (none when
// it has no usable one).
std::optional<std::vector<std::string>> pathsInOrder(const VolumeIndex& index, SortKey key) {
    std::vector<std::uint32_t> hits;
    for (const auto& [path, entry] : liveEntriesByPath(index)) hits.push_back(entry);
    std::sort(hits.begin(), hits.end());
    const auto ordered = index.ordered(hits, key, false, std::numeric_limits<std::size_t>::max(), 0);
    if (!ordered) return std::nullopt;
    std::vector<std::string> paths;
    for (const std::uint32_t entry : *ordered) paths.push_back(index.path(entry));
    return paths;
}

// The fixture tree with a few dozen files of varied sizes and times, so that each order differs.
FixtureTree compactionTree(const quorvanta::test::TempDir& dir) {
    FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    for (int d = 0; d < 4; ++d) {
        const std::string folder = "c" + std::to_string(d);
        tree.dir(folder);
        for (int f = 0; f < 12; ++f) {
            const std::string file = folder + "/f" + std::to_string((f * 7) % 12);
            tree.file(file, static_cast<std::uint64_t>((f * 37 + d) % 50));
            tree.setTime(file, test::kFixedTime + (f * 13 + d * 5) % 29);
        }
    }
    return tree;
}

TEST(Compaction, TheFreshIndexHoldsTheLiveEntriesWithTheirOrdersAndAudioFacts) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree = compactionTree(dir);
    const auto index = test::scanOf({tree.root()});
    for (const SortKey key : allSortKeys) index->rebuildPermutation(key);
    // Audio facts for a few files, one of which goes.
    auto table = std::make_shared<AudioTable>();
    const auto before = liveEntriesByPath(*index);
    std::map<std::string, AudioMeta> facts;
    for (const char* rel : {"c0/f3", "c1/f5", "c2/f1", "a/f1"}) {
        AudioMeta meta;
        meta.durationMs = 1000 + static_cast<std::uint32_t>(facts.size());
        meta.artist = std::string("artist of ") + rel;
        facts[tree.at(rel)] = meta;
        table->upsert({{before.at(tree.at(rel)), 7, meta}});
    }
    index->setAudio(table);
    const auto content = std::make_shared<ContentIndex>((dir.path() / "content.sqlite").string());
    index->setContent(content);

    // Removals (a folder with its files among them), a new file, and a file whose size changed
    // (moved in the size order), all told through refreshes.
    tree.remove("c1");
    for (int f = 0; f < 12; f += 2) tree.remove("c2/f" + std::to_string(f));
    tree.remove("a/f1");
    tree.file("c3/new", 44);
    tree.resizeKeepingTimes("c0/f3", 49);
    index->refresh({tree.root(), tree.at("c2"), tree.at("c3"), tree.at("a"), tree.at("c0")}, {}, 2);
    ASSERT_GT(index->deletedCount(), 12);
    index->setIncludeExts({"txt", "dat"});

    const std::optional<VolumeIndex::Compacted> made = index->compacted();
    ASSERT_TRUE(made);
    const VolumeIndex& fresh = *made->index;
    EXPECT_EQ(test::dump(fresh), test::dump(*index));
    EXPECT_EQ(fresh.count(), index->liveCount());
    EXPECT_EQ(fresh.deletedCount(), 0);
    EXPECT_NE(fresh.storeID(), index->storeID());
    EXPECT_TRUE(fresh.hasUnsavedChanges());
    EXPECT_EQ(fresh.roots(), index->roots());
    EXPECT_EQ(fresh.content(), content);
    EXPECT_EQ(fresh.includeExts(), index->includeExts());

    // The renumbering: every live entry to its own path, every deleted one to none.
    ASSERT_EQ(made->remap.size(), index->count());
    for (std::uint32_t i = 0; i < index->count(); ++i) {
        if (index->flags(i).contains(EntryFlags::deleted))
            EXPECT_EQ(made->remap[i], FIDX_NONE) << index->path(i);
        else
            EXPECT_EQ(fresh.path(made->remap[i]), index->path(i));
    }

    // Each order walks the live entries as the old index's did, through its own permutation.
    for (const SortKey key : allSortKeys) {
        const auto expected = pathsInOrder(*index, key);
        ASSERT_TRUE(expected) << rawValue(key);
        EXPECT_EQ(pathsInOrder(fresh, key), expected) << rawValue(key);
        EXPECT_TRUE(fresh.staleKeys().empty()) << rawValue(key);
    }

    // Audio facts follow their files; those of the files that went (c1/f5, a/f1) are gone.
    const auto after = liveEntriesByPath(fresh);
    ASSERT_TRUE(fresh.audio());
    EXPECT_EQ(fresh.audio()->count(), 2u);
    for (const char* rel : {"c0/f3", "c2/f1"}) {
        const std::string path = tree.at(rel);
        EXPECT_EQ(fresh.audio()->meta(after.at(path)), facts.at(path)) << path;
        EXPECT_EQ(fresh.audio()->analyzedMTime(after.at(path)), 7u) << path;
    }
}

TEST(Compaction, ChangesMadeAfterTheCopyReachTheFreshIndex) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree = compactionTree(dir);
    const auto index = test::scanOf({tree.root()});
    tree.remove("c1");
    index->refresh({tree.root()}, {}, 2);
    const std::uint32_t oldCount = index->count();

    std::optional<VolumeIndex::Compacted> made = index->compacted();
    ASSERT_TRUE(made);
    const std::shared_ptr<VolumeIndex> fresh = made->index;
    EXPECT_FALSE(index->compacted()) << "one compaction at a time";

    // Changes told to the old index after the copy: not in the fresh one until passed on.
    tree.file("a/made-after-the-copy", 3);
    tree.remove("b/h");
    index->refresh({tree.at("a"), tree.at("b")}, {}, 2);
    EXPECT_EQ(liveEntriesByPath(*fresh).count(tree.at("a/made-after-the-copy")), 0u);
    index->passOnChanges(*fresh, 2);
    EXPECT_EQ(test::dump(*fresh), test::dump(*index));

    // What a refresh was told goes on with its folders: an item nothing told of is left out of
    // the fresh index too, until a later refresh takes it.
    tree.file("a/told", 1);
    tree.file("a/not-told-yet", 1);
    const VolumeIndex::ToldChanges told{.names = {{tree.at("a"), {"told"}}}, .moves = {}};
    EXPECT_EQ(index->refresh({tree.at("a")}, {}, 2, &told).untold,
              (std::vector<std::pair<std::string, std::string>>{{tree.at("a"), "not-told-yet"}}));
    index->passOnChanges(*fresh, 2);
    EXPECT_EQ(liveEntriesByPath(*fresh).count(tree.at("a/told")), 1u);
    EXPECT_EQ(liveEntriesByPath(*fresh).count(tree.at("a/not-told-yet")), 0u);
    EXPECT_EQ(test::dump(*fresh), test::dump(*index));

    // So does a rename whose item was renamed again before it was told: the item stays at its old
    // place in both indexes.
    tree.rename("a/told", "b/told");
    tree.rename("b/told", "x/told");
    const VolumeIndex::ToldChanges renamed{.names = {{tree.at("a"), {"told"}}, {tree.at("b"), {"told"}}},
                                           .moves = {{{tree.at("a"), "told"}, {tree.at("b"), "told"}}}};
    EXPECT_EQ(index->refresh({tree.at("a"), tree.at("b")}, {}, 2, &renamed).movedOn, renamed.moves);
    index->passOnChanges(*fresh, 2);
    EXPECT_EQ(liveEntriesByPath(*fresh).count(tree.at("a/told")), 1u);
    EXPECT_EQ(test::dump(*fresh), test::dump(*index));

    // More changes, then the hand-over: the fresh index has them all.
    tree.dir("x/y/new-folder");
    tree.file("x/y/new-folder/inside", 1);
    index->refresh({tree.at("x/y"), tree.at("x"), tree.at("a")}, {}, 2);
    index->handOver(fresh, 2);
    EXPECT_EQ(test::dump(*fresh), test::freshDump(*fresh, {tree.root()}));

    // After it, the old index's refreshes and stat passes are made on the fresh one; the old one
    // stays as it was and refuses to save.
    const std::uint32_t handedOver = index->count();
    tree.file("c2/late", 9);
    tree.resizeKeepingTimes("c0/f3", 48);
    EXPECT_EQ(index->refresh({tree.at("c2")}, {}, 2).added, 1);
    EXPECT_EQ(index->statFilesInPlace(2, {}).updated, 1);
    EXPECT_EQ(index->count(), handedOver);
    EXPECT_GT(handedOver, oldCount);
    EXPECT_EQ(test::dump(*fresh), test::freshDump(*fresh, {tree.root()}));
    SnapshotInfo info;
    info.root = tree.root();
    std::error_code failure;
    EXPECT_FALSE(index->save((dir.path() / "old.idx").string(), info, failure));
    EXPECT_FALSE(failure) << "a refusal, not a failure";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old.idx"));
    EXPECT_TRUE(fresh->save((dir.path() / "fresh.idx").string(), info));
    EXPECT_FALSE(index->compacted()) << "a handed-over index is not compacted again";

    // A compaction that is dropped stops recording; the index can be compacted again.
    const auto other = test::scanOf({tree.root()});
    ASSERT_TRUE(other->compacted());
    other->dropCompaction();
    EXPECT_TRUE(other->compacted());
}

// Refreshes and reads of the index go on while it is compacted, passes its changes on and hands
// over: every change reaches the fresh index, whose entries then equal a fresh scan's.
TEST(CompactionConcurrency, ChangesWhileTheIndexIsCompactedAreNotLost) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree = compactionTree(dir);
    for (int d = 0; d < 16; ++d) {
        tree.dir("w" + std::to_string(d));
        for (int f = 0; f < 40; ++f) tree.file("w" + std::to_string(d) + "/f" + std::to_string(f), 1);
    }
    const auto index = test::scanOf({tree.root()});

    std::atomic<bool> handedOver{false};
    std::atomic<int> rounds{0};
    std::thread changes([&] {
        // Each round makes a file in one folder and removes the one the round before in that
        // folder made (or one of the first files), then refreshes that folder through the old
        // index: before, during and after the hand-over.
        for (int round = 0; !handedOver.load() || round < 40; ++round) {
            const std::string folder = "w" + std::to_string(round % 16);
            tree.remove(folder + (round < 16 ? "/f0" : "/g" + std::to_string(round - 16)));
            tree.file(folder + "/g" + std::to_string(round), 2);
            index->refresh({tree.at(folder)}, {}, 1);
            rounds = round + 1;
        }
    });
    std::thread reads([&] {
        while (!handedOver.load())
            for (std::uint32_t i = 0; i < index->count(); i += 7)
                if (index->path(i).empty()) ADD_FAILURE() << "entry " << i << " read without a path";
    });

    while (rounds.load() < 5) std::this_thread::yield();
    std::optional<VolumeIndex::Compacted> made = index->compacted();
    ASSERT_TRUE(made);
    index->passOnChanges(*made->index, 2);
    index->handOver(made->index, 2);
    handedOver = true;
    changes.join();
    reads.join();
    EXPECT_EQ(test::dump(*made->index), test::freshDump(*made->index, {tree.root()}));
    EXPECT_TRUE(test::duplicateLiveNames(*made->index).empty());
}

}  // namespace
}  // namespace quorvanta::core
