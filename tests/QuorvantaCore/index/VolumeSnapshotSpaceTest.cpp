// A volume's saved files on a tmpfs that has no space left, with holes where they hold zeros (as a
// data folder copied with `cp -a` has them): the snapshot loads with its sort orders, the audio side
// file with its table, the index grows through a refresh, and only the save says that there is no
// space. A hole's page cannot be had there, and touching it through a mapping would end the
// process with SIGBUS. In a child with a mount namespace of its own.
#include "QuorvantaCore/audio_table/AudioTable.h"
#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/VolumeIndex.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;

TEST(VolumeSnapshotOnFullTmpfs, HoledFilesLoadAndTheIndexGrowsUntilASaveSaysThereIsNoSpace) {
    quorvanta::test::TempDir dir;
    const fs::path data = dir / "data", tree = dir / "tree";
    fs::create_directories(data);
    for (int i = 0; i < 600; ++i) {
        fs::create_directories(tree / ("folder " + std::to_string(i % 12)));
        std::ofstream(tree / ("folder " + std::to_string(i % 12)) / ("track " + std::to_string(i) + ".mp3"))
            << std::string(static_cast<std::size_t>(i), 'x');
    }
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string refused = quorvanta::test::mountPrivateTmpfs(data, "4m"); !refused.empty())
            return "skip " + refused;
        std::string wrong;
        const auto expect = [&wrong](bool holds, const std::string& what) {
            if (!holds) wrong += what + "\n";
        };
        auto index = VolumeIndex::create(VolumeIndex::defaultMaxEntries, VolumeIndex::defaultMaxNameBytes, {});
        index->scan({tree.string()}, 2, 0);
        for (const SortKey key : allSortKeys) index->rebuildPermutation(key);
        // Audio rows whose columns are mostly zeros.
        std::vector<AudioTable::Row> rows;
        for (std::uint32_t entry = 0; entry < 5000; ++entry) {
            AudioMeta meta;
            meta.durationMs = entry + 1;
            rows.push_back({entry, 0, meta});
        }
        index->audioAttached()->upsert(std::move(rows));
        const std::string path = (data / "volume.idx").string();
        SnapshotInfo info;
        info.root = tree.string();
        if (!index->save(path, info) || !index->saveAudio(path)) return "the saves with room failed";
        expect(quorvanta::test::punchZeroPages(path) > 0, "the snapshot got no holes");
        expect(quorvanta::test::punchZeroPages(audioPath(path)) > 0, "the audio file got no holes");
        if (!quorvanta::test::fillFileSystem((data / "filler").string())) return "the tmpfs never became full";

        const auto loaded = VolumeIndex::load(path, {});
        if (!loaded) return "the holed snapshot does not load";
        VolumeIndex& back = *loaded->index;
        loaded->index->loadAudio(path);
        expect(back.audio() && back.audio()->count() == 5000, "the holed audio file does not load");
        std::vector<std::uint32_t> all(index->count());
        std::iota(all.begin(), all.end(), 0u);
        for (const SortKey key : allSortKeys)
            expect(back.usablePerm(key) && back.ordered(all, key, false, all.size(), all.size()) ==
                                               index->ordered(all, key, false, all.size(), all.size()),
                   "the order by " + std::string(rawValue(key)) + " differs");
        std::uint64_t bytes = 0;
        for (std::uint32_t i = 0; i < back.count(); ++i) bytes += back.s()->size[i];
        expect(bytes == 600 * 599 / 2, "the sizes read back as " + std::to_string(bytes));

        fs::create_directories(tree / "new");
        for (int i = 0; i < 300; ++i) std::ofstream(tree / "new" / ("grown " + std::to_string(i) + ".dat"));
        back.refresh({tree.string()}, {(tree / "new").string()}, 2);
        expect(back.count() == index->count() + 301,
               "the refresh added " + std::to_string(back.count() - index->count()));

        std::error_code failure;
        expect(!back.save(path, info, failure) && failure == std::errc::no_space_on_device,
               "the save into the full tmpfs gave " + failure.message());
        return wrong.empty() ? "ok" : wrong;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

}  // namespace
}  // namespace quorvanta::core
