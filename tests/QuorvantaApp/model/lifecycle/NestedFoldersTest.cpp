// Chosen folders that overlap, over a real tree with the live inotify source: a folder chosen
// inside another one of the same drive (one or two levels down, in either order, twice, or
// through a link), and forced roots nested the same way, give each file once in the results and
// the counts, one watch per folder and one scan of the outer folder. The user's list stays as
// chosen: adding the inner folder changes nothing, removing the outer one leaves the inner one
// indexed. Snapshots and catalogs an earlier version saved with doubled entries are not taken.
#include "tests/QuorvantaApp/model/drives/MountTestSupport.h"

#include "QuorvantaCore/index/VolumeID.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace quorvanta::app::test {
namespace {

// The home folder: D/alpha.txt, D/N/beta.txt, D/N/gamma.txt, D/N/Deep/delta.txt, E/eps.txt, and
// the link L -> D/N.
FixtureTree nestedHome(const LifeWorld& world) {
    FixtureTree home((world.dir.path() / "home").string());
    for (const char* d : {"D", "D/N", "D/N/Deep", "E"}) home.dir(d);
    for (const char* f : {"D/alpha.txt", "D/N/beta.txt", "D/N/gamma.txt", "D/N/Deep/delta.txt", "E/eps.txt"})
        home.file(f, 1);
    home.link("L", home.at("D/N"));
    return home;
}

// The entries below and with `folder`, as `find folder | wc -l` counts them.
std::int64_t entriesOnDisk(const std::string& folder) {
    std::int64_t n = 1;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder)) ++n;
    return n;
}

// What a model of the chosen folders (below the home folder; forced roots when `forced`) shows
// once its volumes are scanned, watched and caught up. Paths are relative to the home folder.
struct NestedOutcome {
    std::vector<std::string> roots;                // each volume's root, in list order
    std::vector<std::vector<std::string>> scopes;  // each volume's scopes
    std::vector<std::string> indexRoots;           // the roots of every volume's index
    std::int64_t count = 0;                        // the volumes' published counts, summed
    std::int64_t onDisk = 0;                       // `find D | wc -l`
    std::map<std::string, int> watches;            // folder -> how often it was watched
    std::uint64_t foldersScanned = 0;              // folders recorded by the scans
    std::size_t txtRows = 0;                       // the rows of the search "txt"
};

NestedOutcome runNested(const std::vector<std::string>& folders, bool forced) {
    LifeWorld world;
    const FixtureTree home = nestedHome(world);
    const auto relative = [&](const std::string& path) {
        return std::string(platform::pathBelow(path, home.root()).value_or("outside: " + path));
    };
    auto watched = std::make_shared<std::map<std::string, int>>();
    auto watchLock = std::make_shared<std::mutex>();
    world.events->setOnWatch([watched, watchLock](const std::string& path) {
        std::lock_guard guard(*watchLock);
        ++(*watched)[path];
    });
    std::shared_ptr<AppModel> model;
    if (forced) {
        std::vector<std::string> roots;
        for (const std::string& folder : folders) roots.push_back(home.at(folder));
        model = world.model(roots);
    } else {
        model = world.driveModel(home.root(), true, folders);
    }
    model->startScans();
    for (const auto& volume : model->volumes.get()) world.waitWatcher(*volume);
    world.waitSaves(*model, model->volumes->size());
    for (const auto& volume : model->volumes.get()) world.catchUp(*volume);
    world.waitMaintenance(*model);

    NestedOutcome out;
    for (const auto& volume : model->volumes.get()) {
        out.roots.push_back(relative(volume->root()));
        std::vector<std::string> scopes;
        for (const std::string& scope : volume->scopes()) scopes.push_back(relative(scope));
        out.scopes.push_back(scopes);
        for (const std::string& root : volume->index()->roots()) out.indexRoots.push_back(relative(root));
        out.count += volume->count.get();
        out.foldersScanned += volume->index()->stats().dirs;
    }
    out.onDisk = entriesOnDisk(home.at("D"));
    out.txtRows = world.search(*model, "txt").size();
    world.events->setOnWatch(nullptr);
    std::lock_guard guard(*watchLock);
    for (const auto& [path, times] : *watched) out.watches[relative(path)] = times;
    return out;
}

TEST(NestedFolders, EachFileOnceWhateverTheOverlap) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // below the home folder
        bool forced;
    };
    const Case cases[] = {
        {"one level, outer first", {"D", "D/N"}, false},
        {"one level, inner first", {"D/N", "D"}, false},
        {"two levels, inner first", {"D/N/Deep", "D/N", "D"}, false},
        {"two levels, outer first", {"D", "D/N", "D/N/Deep"}, false},
        {"chosen twice", {"D", "D/"}, false},
        {"the inner folder through a link", {"D", "L"}, false},
        {"forced roots, one level", {"D", "D/N"}, true},
        {"forced roots, two levels, inner first", {"D/N/Deep", "D", "D/N"}, true},
    };
    // The outer folder chosen alone: what every case must show.
    const NestedOutcome alone = runNested({"D"}, false);
    ASSERT_EQ(alone.indexRoots, std::vector<std::string>{"D"});
    ASSERT_EQ(alone.count, alone.onDisk);
    ASSERT_EQ(alone.txtRows, 4u) << "alpha, beta, gamma, delta";
    for (const auto& [folder, times] : alone.watches) EXPECT_EQ(times, 1) << folder;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NestedOutcome got = runNested(c.folders, c.forced);
        EXPECT_EQ(got.indexRoots, std::vector<std::string>{"D"}) << "the inner folder scanned on its own";
        if (c.forced) {
            EXPECT_EQ(got.roots, std::vector<std::string>{"D"});
        } else {
            EXPECT_EQ(got.scopes, std::vector<std::vector<std::string>>{{"D"}});
        }
        EXPECT_EQ(got.count, got.onDisk) << "the count of `find D | wc -l`";
        EXPECT_EQ(got.txtRows, 4u) << "each file once in the results";
        EXPECT_EQ(got.foldersScanned, alone.foldersScanned) << "a folder scanned twice";
        EXPECT_EQ(got.watches, alone.watches) << "one watch per folder, as for the outer folder alone";
    }
}

// The chosen list stays as the user made it; the volume follows its outermost folders.
TEST(NestedFolders, TheChosenListStaysAndTheVolumeFollowsItsOutermostFolders) {
    LifeWorld world;
    const FixtureTree home = nestedHome(world);
    auto model = world.driveModel(home.root(), true, {"D"});
    const auto first = model->volumes->at(0);
    model->startScans();
    world.waitWatcher(*first);
    world.waitSaves(*model, 1);
    world.catchUp(*first);

    const auto choose = [&](std::vector<std::string> folders) {
        SourceConfig config = world.prefs.source(home.root(), true);
        config.folders = std::move(folders);
        world.prefs.setSources({{home.root(), config}});
        model->applySources();
        world.settle(*model);
    };
    // The inner folder added: the same volume, nothing scanned again, the list kept.
    choose({"D", "D/N"});
    EXPECT_EQ(model->volumes->at(0), first) << "adding a folder already included started a rescan";
    EXPECT_FALSE(first->updating.get());
    EXPECT_EQ(world.prefs.source(home.root(), true).folders, (std::vector<std::string>{"D", "D/N"}));

    // The outer folder removed: the inner one stays indexed, alone.
    choose({"D/N"});
    ASSERT_TRUE(waitBounded(world.main, [&] {
        const auto now = model->volumes->at(0);
        return now != first && now->watcher != nullptr;
    })) << "the remaining folder was not scanned";
    const auto inner = model->volumes->at(0);
    EXPECT_EQ(inner->scopes(), std::vector<std::string>{home.at("D/N")});
    EXPECT_EQ(inner->index()->liveCount(), entriesOnDisk(home.at("D/N")));
    EXPECT_EQ(world.search(*model, "beta").size(), 1u);
    EXPECT_TRUE(world.search(*model, "alpha").empty());
}

// A snapshot of the chosen folders saved by an earlier version, which scanned the inner folder a
// second time: not resumed, whichever configuration hash it carries; a full scan replaces it.
TEST(NestedFolders, AnEarlierSnapshotWithDoubledEntriesIsNotResumed) {
    struct Case {
        const char* name;
        bool earlierHash;  // the hash over both folders, as the earlier version wrote it
    };
    for (const Case c : {Case{"the earlier configuration hash", true}, Case{"today's configuration hash", false}}) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree home = nestedHome(world);
        const std::vector<std::string> chosen{home.at("D"), home.at("D/N")};
        std::string snapshot;
        {
            const auto model = world.driveModel(home.root(), true, {"D", "D/N"});
            const auto volume = model->volumes->at(0);
            snapshot = volume->snapshotPath();
            const auto doubled = core::VolumeIndex::scanned(chosen, 2);
            ASSERT_GT(doubled->liveCount(), entriesOnDisk(home.at("D")));
            core::SnapshotInfo info;
            info.uuid = volume->uuid();
            info.root = volume->root();
            info.exclHash = c.earlierHash ? core::VolumeID::configHash({}, chosen, {}) : volume->configHash();
            ASSERT_TRUE(doubled->save(snapshot, info));
        }
        auto model = world.driveModel(home.root(), true, {"D", "D/N"});
        const auto volume = model->volumes->at(0);
        EXPECT_FALSE(volume->loaded()) << "the doubled snapshot was taken";
        model->startScans();
        world.waitWatcher(*volume);
        EXPECT_EQ(volume->count.get(), entriesOnDisk(home.at("D")));
        EXPECT_EQ(world.search(*model, "beta").size(), 1u);
    }
}

// The catalog of a disconnected drive whose snapshot lists a folder twice is not shown; a clean
// one of another drive is.
TEST(NestedFolders, ACatalogWithDoubledEntriesIsNotShown) {
    DriveWorld world;
    const FixtureTree doubledDrive = world.drive("a");
    const FixtureTree cleanDrive = world.drive("b");
    for (const FixtureTree* drive : {&doubledDrive, &cleanDrive}) {
        drive->dir("P");
        drive->dir("P/Q");
        drive->file("P/Q/photo.jpg", 1);
    }
    const auto save = [&](const FixtureTree& drive, const std::vector<std::string>& roots) {
        core::SnapshotInfo info;
        info.uuid = "uuid-" + std::string(platform::lastComponent(drive.root()));
        info.root = drive.root();
        ASSERT_TRUE(core::VolumeIndex::scanned(roots, 2)->save(
            core::VolumeID::snapshotPath(info.uuid, info.root, world.data()), info));
    };
    save(doubledDrive, {doubledDrive.at("P"), doubledDrive.at("P/Q")});
    save(cleanDrive, {cleanDrive.at("P")});
    world.prefs.setConfigured(true);
    auto model = world.make();
    ASSERT_EQ(model->volumes->size(), 1u);
    EXPECT_EQ(model->volumes->at(0)->root(), cleanDrive.root());
    EXPECT_TRUE(model->volumes->at(0)->offline.get());
    EXPECT_EQ(world.search(*model, "photo").size(), 1u);
}

}  // namespace
}  // namespace quorvanta::app::test
