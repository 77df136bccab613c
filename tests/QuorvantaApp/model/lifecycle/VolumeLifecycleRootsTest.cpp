// A chosen folder gone is not a drive gone: an internal volume of two chosen folders A and B in
// a temporary drive folder, through the live watcher and through a reconcile resume; a folder that
// is back (while the model runs, or at its next start) is indexed again. A forced root renamed away
// and back. And a drive unmounted without notice, in a mount namespace of its own.
#include "tests/QuorvantaApp/model/lifecycle/LifecycleTestSupport.h"

#include "tests/support/ChildProcess.h"

#include <sys/mount.h>

#include <cstring>

namespace quorvanta::app::test {
namespace {

struct RootsCase {
    const char* name;
    std::vector<std::string> remove;  // below the drive folder; "" is the drive folder itself
    bool listed;                      // the volume stays in the list, online
    bool watched;                     // and has a watcher
};

const RootsCase kRootsCases[] = {
    {"A deleted", {"A"}, true, true},
    {"A and B deleted", {"A", "B"}, true, false},
    {"the drive folder deleted", {""}, false, false},
};

// The drive folder with A (a1, a2, A/sub/a3) and B (b1) and a file beside them.
FixtureTree driveWithTwoFolders(LifeWorld& world) {
    FixtureTree drive((world.dir.path() / "drive").string());
    for (const char* dir : {"A", "A/sub", "B"}) drive.dir(dir);
    for (const char* file : {"A/a1", "A/a2", "A/sub/a3", "B/b1", "beside"}) drive.file(file, 1);
    return drive;
}

// What the swapped-in volume must show when only B is left.
void expectOnlyB(const LifeWorld& world, const FixtureTree& drive, const AppModel& model,
                 const std::shared_ptr<VolumeState>& original) {
    ASSERT_EQ(model.volumes->size(), 1u);
    const auto volume = model.volumes->at(0);
    EXPECT_NE(volume, original) << "no replacement took the place";
    EXPECT_FALSE(volume->offline.get());
    EXPECT_EQ(volume->scopes(), original->scopes());
    EXPECT_EQ(volume->configHash(), original->configHash());
    EXPECT_EQ(volume->snapshotPath(), original->snapshotPath());
    EXPECT_TRUE(holds(*volume->index(), drive.at("B/b1")));
    EXPECT_FALSE(holds(*volume->index(), drive.at("A/a1")));
    EXPECT_FALSE(holds(*volume->index(), drive.at("beside")));
    (void)world;
}

// `savesBefore`: the model's background saves before the folders went, all of them ended (the
// replacement may end its scan, orders and save before this starts waiting).
void expectOutcome(LifeWorld& world, const RootsCase& c, const FixtureTree& drive, std::shared_ptr<AppModel>& model,
                   const std::shared_ptr<VolumeState>& original, std::uint64_t savesBefore) {
    if (!c.listed) {
        world.main.waitUntil([&] { return model->volumes->empty(); });
        return;
    }
    world.main.waitUntil([&] { return model->volumes->at(0) != original; });
    // Waits for the state the volume ends in, not for a count of searches: with every chosen folder
    // gone the volume can be replaced more than once, and its scans end without a search to count.
    world.main.waitUntil([&] {
        const auto& now = *model->volumes->at(0);
        return !now.scanning.get() && (!c.watched || now.watcher != nullptr);
    });
    world.main.drain();
    const auto volume = model->volumes->at(0);
    EXPECT_EQ(volume->watcher != nullptr, c.watched);
    EXPECT_FALSE(volume->updating.get() && !c.watched);
    if (c.remove.size() == 1) {
        expectOnlyB(world, drive, *model, original);
        world.waitSaves(*model, savesBefore + 1);  // the replacement saves after its orders
        const std::string snapshot = volume->snapshotPath();
        model.reset();
        const auto loaded = core::VolumeIndex::load(snapshot, {});
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->info.exclHash, original->configHash()) << "the replacement changed the configuration";
        EXPECT_TRUE(loaded->index->missingRoots().empty());
        EXPECT_FALSE(loaded->index->reconcileByFolderMtime(2).rootMissing);
        EXPECT_TRUE(holds(*loaded->index, drive.at("B/b1")));

        // A back while the model is down: that snapshot, which lacks it, is not resumed as it is.
        drive.dir("A");
        drive.file("A/back.jpg", 1);
        model = world.driveModel(drive.root(), true, {"A", "B"});
        const auto resumed = model->volumes->at(0);
        ASSERT_TRUE(resumed->loaded());
        model->startScans();
        ASSERT_TRUE(waitBounded(world.main, [&] {
            const auto now = model->volumes->at(0);
            return now != resumed && now->watcher != nullptr;
        })) << "no full scan took the snapshot's place";
        EXPECT_TRUE(holds(*model->volumes->at(0)->index(), drive.at("A/back.jpg")));
        EXPECT_TRUE(holds(*model->volumes->at(0)->index(), drive.at("B/b1")));
    } else {
        EXPECT_EQ(volume->index()->liveCount(), 0);
        EXPECT_EQ(volume->count.get(), 0);
    }
}

TEST(VolumeLifecycle, AChosenFolderGoneThroughTheWatcher) {
    for (const RootsCase& c : kRootsCases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree drive = driveWithTwoFolders(world);
        auto model = world.driveModel(drive.root(), true, {"A", "B"});
        const auto original = model->volumes->at(0);
        model->startScans();
        world.waitWatcher(*original);
        world.waitSaves(*model, 1);
        world.catchUp(*original);
        ASSERT_FALSE(original->updating.get());

        for (const std::string& rel : c.remove) drive.remove(rel);
        const auto saves = model->backgroundSavesForTesting();
        world.catchUp(*original);
        expectOutcome(world, c, drive, model, original, saves);
    }
}

TEST(VolumeLifecycle, AChosenFolderGoneWhileTheModelWasDown) {
    for (const RootsCase& c : kRootsCases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree drive = driveWithTwoFolders(world);
        {
            auto first = world.driveModel(drive.root(), true, {"A", "B"});
            const auto volume = first->volumes->at(0);
            first->startScans();
            world.waitWatcher(*volume);
            world.waitSaves(*first, 1);
        }
        for (const std::string& rel : c.remove) drive.remove(rel);

        auto model = world.driveModel(drive.root(), true, {"A", "B"});
        const auto original = model->volumes->at(0);
        ASSERT_TRUE(original->loaded());
        model->startScans();
        expectOutcome(world, c, drive, model, original, 0);
    }
}

// A chosen folder back in place while the model runs is found by the maintenance tick and its
// files are indexed, however it went missing.
TEST(VolumeLifecycle, AChosenFolderBackWhileRunningIsIndexed) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // gone, then back
        bool missingAtFirstScan;
    };
    const Case cases[] = {
        {"A deleted, then back", {"A"}, false},
        {"A and B deleted, then back", {"A", "B"}, false},
        {"A missing at the first scan, then made", {"A"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree drive = driveWithTwoFolders(world);
        if (c.missingAtFirstScan)
            for (const std::string& rel : c.folders) drive.remove(rel);
        auto model = world.driveModel(drive.root(), true, {"A", "B"});
        const auto first = model->volumes->at(0);
        model->startScans();
        world.waitWatcher(*first);
        world.waitSaves(*model, 1);
        world.catchUp(*first);
        if (!c.missingAtFirstScan) {
            const auto saves = model->backgroundSavesForTesting();
            for (const std::string& rel : c.folders) drive.remove(rel);
            world.catchUp(*first);
            // The replacement's save is queued just before its watcher starts.
            ASSERT_TRUE(waitBounded(world.main, [&] {
                return model->volumes->at(0) != first && model->backgroundSavesForTesting() > saves;
            })) << "the folders' removal was not taken";
        }
        const auto before = model->volumes->at(0);
        world.catchUp(*before);
        ASSERT_TRUE(waitBounded(world.main, [&] { return !before->updating.get(); }));
        ASSERT_FALSE(holds(*before->index(), drive.at("A")));

        for (const std::string& rel : c.folders) {
            drive.dir(rel);
            drive.file(rel + "/back.jpg", 1);
        }
        world.tickPastReturnLook();
        ASSERT_TRUE(waitBounded(world.main, [&] {
            const auto now = model->volumes->at(0);
            return now != before && now->watcher != nullptr;
        })) << "the folders back were never scanned";
        const auto back = model->volumes->at(0);
        for (const std::string& rel : c.folders) EXPECT_TRUE(holds(*back->index(), drive.at(rel + "/back.jpg"))) << rel;
        EXPECT_TRUE(holds(*back->index(), drive.at("B")));
        EXPECT_EQ(back->configHash(), first->configHash());
        EXPECT_EQ(world.search(*model, "back.jpg").size(), c.folders.size());
    }
}

// A forced root renamed away leaves service (a catalog; out of the list with catalogs off or when
// it cut its first scan short, which keeps no index of what it listed) and comes back online,
// watched, once its folder is in place again.
TEST(VolumeLifecycle, AForcedRootRenamedAwayComesBackWhenItIsBack) {
    enum class When { watched, firstScan, rescan };
    struct Case {
        const char* name;
        When when;
        bool keepOffline;
        bool catalog;  // the volume stays listed as a catalog meanwhile
    };
    const Case cases[] = {
        {"renamed while watched", When::watched, true, true},
        {"renamed while watched, catalogs off", When::watched, false, false},
        {"renamed during its first scan", When::firstScan, true, false},
        {"renamed during a rescan", When::rescan, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        world.settings.setBoolean(AppModel::kKeepOfflineKey, c.keepOffline);
        const FixtureTree tree = world.tree("root");
        const std::string away = tree.root() + ".away";
        const auto whole = core::VolumeIndex::scanned({tree.root()}, 2)->liveCount();
        Gate gate;
        // Holds the scan at x/y, once the folders beside it may have been listed.
        const auto holdAtXY = [&] {
            world.events->setOnWatch([&gate, at = tree.at("x/y")](const std::string& path) {
                if (path == at) gate.hold();
            });
        };
        auto model = world.model({tree.root()});
        const auto volume = model->volumes->at(0);
        if (c.when == When::firstScan) holdAtXY();
        model->startScans();
        if (c.when != When::firstScan) {
            world.waitWatcher(*volume);
            world.waitSaves(*model, 1);
            world.catchUp(*volume);
        }
        if (c.when == When::rescan) {
            holdAtXY();
            model->rescan(volume);
        }
        if (c.when != When::watched) gate.waitUntilHeld();
        fs::rename(tree.root(), away);
        if (c.when == When::watched)
            world.catchUp(*volume);
        else
            gate.release();
        ASSERT_TRUE(waitBounded(world.main, [&] { return volume->offline.get() || model->volumes->empty(); }));
        world.events->setOnWatch(nullptr);
        EXPECT_EQ(volume->offline.get(), c.catalog);
        EXPECT_EQ(model->volumes->size(), c.catalog ? 1u : 0u);
        if (c.catalog) {
            EXPECT_EQ(volume->index()->liveCount(), whole) << "a catalog of less than the whole folder";
        }
        const auto saved = core::VolumeIndex::load(volume->snapshotPath(), {});
        if (c.when == When::firstScan) {
            EXPECT_FALSE(saved) << "a snapshot of a scan cut short";
        } else {
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->index->liveCount(), whole);
        }

        fs::rename(away, tree.root());
        world.tickPastReturnLook();
        ASSERT_TRUE(waitBounded(world.main, [&] {
            if (model->volumes->empty()) return false;
            const auto& now = *model->volumes->at(0);
            return !now.offline.get() && now.watcher != nullptr;
        })) << "the folder back in place did not bring the volume back";
        const auto back = model->volumes->at(0);
        world.catchUp(*back);
        ASSERT_TRUE(waitBounded(world.main, [&] { return !back->updating.get(); }));
        EXPECT_EQ(model->volumes->size(), 1u);
        EXPECT_EQ(back->loaded().has_value(), c.when != When::firstScan) << "resumed from the snapshot it left";
        EXPECT_EQ(back->index()->liveCount(), whole);
        tree.file("new.txt", 1);
        world.catchUp(*back);
        EXPECT_TRUE(holds(*back->index(), tree.at("new.txt"))) << "the returned volume is not watched";
    }
}

// In a child with a mount namespace of its own (made before any thread starts), a tmpfs mounted
// on a drive folder is indexed, then unmounted with no notice; the reconcile finds the root gone.
TEST(VolumeLifecycle, ADriveUnmountedWithoutNoticeBecomesACatalogWithEveryEntry) {
    quorvanta::test::TempDir dir;
    const std::string root = (dir.path() / "usb").string();
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return std::string("skip unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip making mounts private: ") + std::strerror(errno);
        FixtureTree tree(root);
        if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        core::test::buildFixture(tree);

        LifeWorld world;
        auto model = world.model({root});
        const auto volume = model->volumes->at(0);
        model->startScans();
        world.waitWatcher(*volume);
        world.waitSaves(*model, 1);
        const auto count = volume->index()->liveCount();
        if (umount2(root.c_str(), MNT_DETACH) != 0) return std::string("umount: ") + std::strerror(errno);

        model->reconcile(volume);
        world.main.waitUntil([&] { return volume->offline.get() || model->volumes->empty(); });
        if (!volume->offline.get()) return "the volume left the list instead of becoming a catalog";
        if (volume->watcher) return "the catalog kept its watcher";
        if (volume->index()->liveCount() != count) return "the catalog lost entries";
        const std::string snapshot = volume->snapshotPath();
        model.reset();
        const auto loaded = core::VolumeIndex::load(snapshot, {});
        if (!loaded) return "no snapshot";
        if (loaded->index->liveCount() != count) return "the snapshot lost entries";
        return "ok";
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

}  // namespace
}  // namespace quorvanta::app::test
