// maintainGlobal: when the model builds its global name order, where it keeps it, and what a build
// that outlives the model does.
#include "QuorvantaApp/model/app/AppModel.h"

#include "QuorvantaApp/model/search/GlobalOrder.h"
#include "tests/QuorvantaApp/model/app/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::app::test {
namespace {

// Starts a build and waits until it is installed; gives whether one was started.
bool maintained(ModelWorld& world, AppModel& model) {
    // maintainGlobal either starts a build, which globalBuilding then reports, or returns without
    // one.
    model.maintainGlobal();
    if (!model.globalBuilding()) return false;
    // The build is installed through the main queue; the settle afterwards lets the search it
    // triggers finish.
    world.main.waitUntil([&] { return !model.globalBuilding(); });
    world.settle(model);
    return true;
}

// Store ids in volume order, the same order that a built global order records.
std::vector<std::uint64_t> storeIDsOf(const AppModel& model) {
    std::vector<std::uint64_t> ids;
    for (const auto& volume : model.volumes.get()) ids.push_back(volume->index()->storeID());
    return ids;
}

TEST(MaintainGlobal, NoOrderForFewerThanTwoVolumesOrWhileOneScans) {
    ModelWorld world;
    // No volumes at all, then one volume: neither case builds an order.
    const auto none = world.make({}, false);
    EXPECT_FALSE(maintained(world, *none));

    const auto one = world.make({"/srv/x"}, false);
    fill(*one->volumes.get()[0], {{"a"}, {"b"}});
    EXPECT_FALSE(maintained(world, *one));
    EXPECT_EQ(one->global(), nullptr);

    const auto two = world.make({"/srv/x", "/srv/y"}, false);
    fill(*two->volumes.get()[0], {{"a"}});
    // The second volume has not been filled, so it is still scanning and blocks the build.
    EXPECT_TRUE(two->volumes.get()[1]->scanning.get());
    EXPECT_TRUE(two->anyScanning());
    EXPECT_FALSE(maintained(world, *two)) << "a volume scans";
    // Filling a volume ends its scan, which lets the next maintenance build.
    fill(*two->volumes.get()[1], {{"b"}});
    EXPECT_FALSE(two->anyScanning());
    EXPECT_TRUE(maintained(world, *two));
    EXPECT_NE(two->global(), nullptr);
}

TEST(MaintainGlobal, WithoutPersistingTheOrderLivesInMemory) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y"}, false);
    fill(*model->volumes.get()[0], {{"b"}, {"d"}});
    fill(*model->volumes.get()[1], {{"a"}, {"c"}});
    // An empty query lists every entry; settling first keeps this search out of the count taken
    // next.
    model->setQuery("");
    world.settle(*model);
    const std::int64_t before = model->generation();

    ASSERT_TRUE(maintained(world, *model));
    ASSERT_NE(model->global(), nullptr);
    EXPECT_FALSE(model->global()->isFileBacked());
    EXPECT_EQ(model->global()->storeIDs(), storeIDsOf(*model));
    EXPECT_EQ(model->generation(), before + 1) << "the installed order searches once";
    // The merge counter goes up only for searches that merge through the global order.
    EXPECT_EQ(model->globalMergesForTesting(), 1u) << "and that search uses it";
    // Rows are merged by name across volumes: a and c come from volume 1, b and d from volume 0.
    EXPECT_EQ(rowNames(*model->results.get()), (std::vector<std::string>{"1:a", "0:b", "1:c", "0:d"}));
    EXPECT_FALSE(fs::exists(world.data() / "global.ord"));

    // A second call with unchanged volumes starts no build.
    EXPECT_FALSE(maintained(world, *model)) << "a current order is kept";
}

TEST(MaintainGlobal, PersistingWritesGlobalOrdAndTheNextModelLoadsIt) {
    ModelWorld world;
    std::vector<std::uint64_t> built;
    {
        // The model is released at the end of this block, so the next model must read global.ord
        // from disk.
        const auto model = world.make({"/srv/x", "/srv/y"}, true);
        fill(*model->volumes.get()[0], {{"b"}});
        fill(*model->volumes.get()[1], {{"a"}});
        ASSERT_TRUE(maintained(world, *model));
        ASSERT_NE(model->global(), nullptr);
        EXPECT_TRUE(model->global()->isFileBacked()) << "served from the written file";
        built = storeIDsOf(*model);
    }
    ASSERT_TRUE(fs::exists(world.data() / "global.ord"));
    const auto next = world.make({"/srv/x", "/srv/y"}, true);
    ASSERT_NE(next->global(), nullptr);
    // The loaded order covers the same volumes as the one built before.
    EXPECT_EQ(next->global()->storeIDs(), built);
}

// A damaged "global.ord" never costs a hit and is written anew: read at a launch, rows that
// repeat another are refused and the first build replaces the file; changed in place under a
// running model, the model keeps the rows it read, and the next maintenance writes them again.
TEST(MaintainGlobal, ADamagedFileLosesNoHitAndIsWrittenAnew) {
    ModelWorld world;
    const fs::path file = world.data() / "global.ord";
    const std::vector<std::string> everything = {"0:a", "1:b", "0:c", "1:d", "0:e", "1:f"};
    // Row r of the file replaced by row s, in place.
    const auto repeatRow = [&](std::size_t r, std::size_t s) {
        std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
        char row[8];
        bytes.seekg(static_cast<std::streamoff>(16384 + 8 * s));
        bytes.read(row, 8);
        bytes.seekp(static_cast<std::streamoff>(16384 + 8 * r));
        bytes.write(row, 8);
        ASSERT_TRUE(bytes.flush());
    };
    const auto searchAll = [&](AppModel& model) {
        // Each search is settled before its rows are read.
        model.runSearch(false);
        world.settle(model);
        return rowNames(*model.results.get());
    };

    const auto model = world.make({"/srv/x", "/srv/y"}, true);
    fill(*model->volumes.get()[0], {{"a"}, {"c"}, {"e"}});
    fill(*model->volumes.get()[1], {{"b"}, {"d"}, {"f"}});
    ASSERT_TRUE(maintained(world, *model));
    ASSERT_TRUE(model->global()->isFileBacked());
    // The intact file's bytes, used later to show that maintenance rewrote it exactly.
    const std::string sound = quorvanta::test::readFile(file);
    const auto before = model->globalMergesForTesting();
    EXPECT_EQ(searchAll(*model), everything);

    repeatRow(2, 0);  // in the file: c gone, a twice
    const auto changed = model->global();
    // The in-place write is noticed by the order that the model already holds.
    EXPECT_TRUE(changed->takenFromUnder()) << "the write took the file from under the model";
    EXPECT_EQ(searchAll(*model), everything) << "through the rows as they were read";
    // Two more merges: the search before the write and the one after it.
    EXPECT_EQ(model->globalMergesForTesting(), before + 2) << "both searches went through the order";
    EXPECT_FALSE(changed->isIncomplete()) << "the rows in use never changed";
    // The result is not checked; the check that follows compares the file's bytes instead.
    maintained(world, *model);
    world.settle(*model);
    EXPECT_EQ(quorvanta::test::readFile(file), sound) << "the file is written anew";
    EXPECT_EQ(searchAll(*model), everything);

    // Row 5 now repeats row 1, damaging the file before another model is launched.
    repeatRow(5, 1);
    const auto next = world.make({"/srv/x", "/srv/y"}, true);
    EXPECT_EQ(next->global(), nullptr) << "a launch ignores the damaged file";
    fill(*next->volumes.get()[0], {{"a"}, {"c"}, {"e"}});
    fill(*next->volumes.get()[1], {{"b"}, {"d"}, {"f"}});
    ASSERT_TRUE(maintained(world, *next));
    // Loading the file apart from the model checks what was written, not what the model keeps in
    // memory.
    const auto reread = GlobalOrder::load(file);
    ASSERT_NE(reread, nullptr) << "the first build wrote the file anew";
    EXPECT_TRUE(reread->matches(std::vector{next->volumes.get()[0]->index(), next->volumes.get()[1]->index()}));
    EXPECT_EQ(searchAll(*next), everything);
}

TEST(MaintainGlobal, TheTailRuleDecidesARebuild) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y"}, false);
    fill(*model->volumes.get()[0], {{"a"}});
    fill(*model->volumes.get()[1], {{"b"}});
    ASSERT_TRUE(maintained(world, *model));
    const auto first = model->global();

    // 100,000 entries appended to one volume make its tail exactly 100,000 rows.
    std::vector<IndexEntry> more(100'000, IndexEntry{"new", 0});
    core::test::appendEntries(*model->volumes.get()[0]->index(), more);
    // The limit is inclusive: a tail of 100,000 keeps the order, and one more entry crosses it.
    EXPECT_FALSE(maintained(world, *model)) << "a tail of exactly 100,000 below 800,000 entries keeps the order";
    core::test::appendEntries(*model->volumes.get()[0]->index(), {{"one more", 0}});
    EXPECT_TRUE(maintained(world, *model)) << "100,001 rebuilds it";
    EXPECT_NE(model->global(), first);
    // A tail of zero shows that the rebuilt order covers every entry now present.
    EXPECT_EQ(model->global()->tail(std::vector{model->volumes.get()[0]->index(), model->volumes.get()[1]->index()}),
              0u);
}

TEST(MaintainGlobal, ABuildThatEndsAfterTheModelIsReleasedChangesNothing) {
    ModelWorld world;
    auto model = world.make({"/srv/x", "/srv/y"}, true);
    fill(*model->volumes.get()[0], {{"b"}});
    fill(*model->volumes.get()[1], {{"a"}});
    Gate build;
    // The hook stops the build thread at its build event, so the build cannot finish until the
    // gate opens.
    model->volumes.get()[0]->index()->setBuildHookForTesting([&](core::SortKey, core::VolumeIndex::BuildEvent event) {
        if (event == core::VolumeIndex::BuildEvent::build) build.hold();
    });
    model->maintainGlobal();
    build.waitUntilHeld();

    // Releasing the model waits for its queued work, so the build goes on only once the model is
    // gone: a helper opens the gate as soon as no owner is left.
    const std::weak_ptr<AppModel> weak = model;
    // The helper spins until the last owner is gone, then lets the build finish.
    std::thread opener([&] {
        while (!weak.expired()) std::this_thread::yield();
        build.release();
    });
    // reset returns only after the opener has released the gate and the build has ended.
    model.reset();
    opener.join();
    // One task runs: the delivery of the build's result, which the released model ignores.
    EXPECT_EQ(world.main.drain(), 1u) << "the build's result arrives and is dropped";
    EXPECT_FALSE(fs::exists(world.data() / "global.ord")) << "nothing is written for a released model";
}

}  // namespace
}  // namespace quorvanta::app::test
