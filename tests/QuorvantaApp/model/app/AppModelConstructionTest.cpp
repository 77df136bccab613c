// The application model's construction: which volumes exist at start (forced roots, configured
// sources, offline catalogs), what a model without persisting leaves alone, and the two
// preference subscriptions.
#include "QuorvantaApp/model/app/AppModel.h"

#include "QuorvantaApp/model/search/GlobalOrder.h"
#include "QuorvantaCore/audio_table/AudioTable.h"
#include "tests/QuorvantaApp/model/app/ModelTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

namespace quorvanta::app::test {
namespace {

using namespace std::chrono_literals;
using quorvanta::test::readFile;

// Gives each volume's name in model order, adding " (offline)" to catalog volumes, so one vector
// comparison checks which volumes exist, in what order and in what state.
std::vector<std::string> namesOf(const AppModel& model) {
    std::vector<std::string> names;
    for (const auto& volume : model.volumes.get())
        names.push_back(volume->name() + (volume->offline.get() ? " (offline)" : ""));
    return names;
}

// Saves a snapshot with `root` and a few files as `file` in the folder; gives the saved index.
std::shared_ptr<core::VolumeIndex> saveSnapshot(const fs::path& file, const std::string& root,
                                                const std::vector<std::string>& names) {
    // The root comes first as an entry of its own, then one entry per name; a snapshot saved with
    // root "/x" and names {"a"} therefore counts two entries.
    std::vector<IndexEntry> entries{{root}};
    for (const std::string& name : names) entries.push_back({name, 0});
    auto index = core::test::buildIndex(entries);
    core::SnapshotInfo info;
    // The uuid is built from the file's stem, so "ext.idx" gives "UUID-ext" and snapshots with
    // different stems in one folder never share a uuid.
    info.uuid = "UUID-" + fs::path(file).stem().string();
    info.root = root;
    // A fixed save time keeps every saved header the same from run to run.
    info.savedAt = std::chrono::system_clock::time_point(1'650'000'000s);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value; a failed save is reported with the file and the index is still
    // returned.
    EXPECT_TRUE(index->save(file.string(), info)) << file;
    return index;
}

// A temporary file of an interrupted save (the atomic writer's naming) whose writer is gone,
// written a moment ago.
fs::path leftTemporary(const fs::path& folder) {
    // Placed in the data folder, this file shows whether a model sweeps such temporaries: it is
    // kept by a model without persisting and removed by a persisting one.
    const fs::path path = folder / ".ext.idx.tmp-a1b2c3d4e5f6";
    std::ofstream(path) << "half a snapshot";
    return path;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Keys are bare file names and the walk is not recursive, so comparing two of these maps finds
    // any file created, changed or removed directly in the folder.
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

Candidate drive(std::string key, std::string name, std::string root, bool internal = false) {
    // Only key, name, root and the internal flag vary; the empty string and the last false are the
    // same for every test drive.
    return Candidate{std::move(key), std::move(name), std::move(root), "", internal, false};
}

TEST(AppModelConstruction, ForcedRootsGiveOneOnlineVolumeEachAndIgnoreEverythingElse) {
    ModelWorld world;
    world.drives->list = {drive("KEY-A", "Drive A", (world.dir / "a").string())};
    // A source, the configured flag, an include list, excluded paths and an offline snapshot are
    // all set up so the test can show which of them forced roots honour: the source and the
    // catalog are ignored, while the include list and the excluded paths still apply.
    world.prefs.setSources({{"KEY-A", SourceConfig{true, true, {}, {}}}});
    world.prefs.setConfigured(true);
    // The expectation further down shows the parsing: "*.mp3; flac" becomes {"mp3", "flac"}, so
    // both the wildcard form and a bare extension work and the space after ';' is dropped.
    world.prefs.setIncludeOnly("*.mp3; flac");
    world.settings.setTextList(AppModel::kExcludedPathsKey, {"/never/here"});
    saveSnapshot(world.data() / "ext.idx", "/media/me/Old Disk", {"x"});

    // Each root on a mount of its own: none of them lists another's folders.
    AppModel::Dependencies deps = world.deps();
    // A mount table of three separate mounts, each with its own id, at "/", "/srv" and "/home",
    // stands in for the system's, so no forced root's folders sit on another root's mount.
    deps.mounts = [] {
        std::vector<platform::MountEntry> table;
        for (const char* point : {"/", "/srv", "/home"}) {
            platform::MountEntry mount;
            mount.mountID = table.size() + 1;
            mount.root = "/";
            mount.mountPoint = point;
            mount.fsType = mount.source = "tmpfs";
            table.push_back(mount);
        }
        return VolumeContext::MountTable(table);
    };
    // The trailing slash of "/home/me/" is ignored in naming, which gives "me".
    const auto model = AppModel::create({"/srv/music/Library", "/home/me/", "/"}, true, std::move(deps));
    EXPECT_EQ(namesOf(*model), (std::vector<std::string>{"Library", "me", "/"}))
        << "named by the last component (the root itself for \"/\"); no source, candidate or catalog";
    EXPECT_TRUE(world.catalogLoads.empty()) << "no catalog is even read";
    for (const auto& volume : model->volumes.get()) {
        // A forced root scopes exactly its own root and nothing else.
        EXPECT_EQ(volume->scopes(), std::vector<std::string>{volume->root()});
        EXPECT_EQ(volume->includeExts(), (std::vector<std::string>{"mp3", "flac"}));
        EXPECT_EQ(volume->index()->excludes(), std::vector<std::string>{"/never/here"});
        EXPECT_TRUE(volume->scanning.get()) << "nothing was loaded; no scan has started either";
        EXPECT_FALSE(volume->isInternal());
    }
    EXPECT_EQ(model->excludedPaths(), std::vector<std::string>{"/never/here"});
    // Forced roots do not turn persisting off: the true passed here still holds.
    EXPECT_TRUE(model->persist());
}

TEST(AppModelConstruction, SourcesMakeVolumesOnlyWhenConfiguredEnabledAndNotEmpty) {
    ModelWorld world;
    const std::string base = world.dir.path().string();
    // Only drives with stored settings can give volumes, which is why KEY-SYS and KEY-NONE give
    // none; KEY-OFF is stored but disabled, and KEY-EMPTY is enabled but has neither the whole
    // drive nor any folder.
    world.drives->list = {
        drive("KEY-SYS", "Computer", "/", true),  // no stored settings: skipped, though its default is on
        drive("KEY-OFF", "Disabled", base + "/off"),  drive("KEY-EMPTY", "No folders", base + "/empty"),
        drive("KEY-NONE", "Unknown", base + "/none"), drive("KEY-WHOLE", "Whole", base + "/whole"),
        drive("KEY-DIRS", "Folders", base + "/dirs"),
    };
    // Going by the expectations, the first flag enables a source, the second chooses the whole
    // drive, and the list gives folders relative to the drive's root.
    world.prefs.setSources({
        {"KEY-OFF", SourceConfig{false, true, {}, {}}},
        {"KEY-EMPTY", SourceConfig{true, false, {}, {}}},
        {"KEY-WHOLE", SourceConfig{true, true, {}, {}}},
        {"KEY-DIRS", SourceConfig{true, false, {"Music", "Photos/2024"}, {}}},
    });
    saveSnapshot(world.data() / "ext.idx", "/media/me/Old Disk", {"x"});

    // Before sources were ever configured: only the catalogs of earlier runs.
    EXPECT_EQ(namesOf(*world.make({}, true)), std::vector<std::string>{"Old Disk (offline)"});

    world.prefs.setConfigured(true);
    const auto model = world.make({}, true);
    // Sources come in drive-list order and the catalog follows them.
    EXPECT_EQ(namesOf(*model), (std::vector<std::string>{"Whole", "Folders", "Old Disk (offline)"}));
    // Folders are joined onto the drive root: "Music" under base + "/dirs" becomes base +
    // "/dirs/Music", and "Photos/2024" keeps its sub-path.
    EXPECT_EQ(model->volumes.get()[1]->scopes(),
              (std::vector<std::string>{base + "/dirs/Music", base + "/dirs/Photos/2024"}));

    // Without persisting the same sources still make volumes, but no catalog appears.
    EXPECT_EQ(namesOf(*world.make({}, false)), (std::vector<std::string>{"Whole", "Folders"}));
}

TEST(AppModelConstruction, CatalogsComeFromExternalSnapshotsReadByTheirHeader) {
    ModelWorld world;
    // The first snapshot's index is kept so its store id can identify which of the two same-root
    // files became the catalog.
    const auto first = saveSnapshot(world.data() / "a-first.idx", "/run/media/me/Backup", {"one", "two"});
    // A second snapshot with the same root as a-first: one root gives one catalog, however many
    // files name it.
    saveSnapshot(world.data() / "b-second.idx", "/run/media/me/Backup", {"three"});
    // The snapshots that follow each give no catalog: "/" is the boot volume, "/home" is an
    // ordinary folder, "/mnt/Online" is the root of a drive in the list, and "/mntx/..." only
    // shares its first letters with "/mnt".
    saveSnapshot(world.data() / "c-boot.idx", "/", {"etc", "usr"});
    saveSnapshot(world.data() / "d-home.idx", "/home", {"me"});
    saveSnapshot(world.data() / "e-online.idx", "/mnt/Online", {"y"});
    saveSnapshot(world.data() / "f-mntx.idx", "/mntx/Lookalike", {"y"});
    auto withAudio = saveSnapshot(world.data() / "g-music.idx", "/media/me/Music", {"song.mp3"});
    core::AudioMeta meta;
    meta.durationMs = 215000;
    meta.artist = "Someone";
    // The metadata goes to entry 1, the first file after the root, and is saved beside g-music.idx
    // so that loading the catalog can attach it.
    withAudio->audioAttached()->upsert({{1, 0, meta}});
    ASSERT_TRUE(withAudio->saveAudio((world.data() / "g-music.idx").string()));
    // A file of 20000 'x' bytes with the .idx extension stands for a damaged snapshot; notes.txt
    // checks that other extensions are passed over.
    std::ofstream(world.data() / "h-damaged.idx") << std::string(20000, 'x');
    std::ofstream(world.data() / "notes.txt") << "not a snapshot";

    world.drives->list = {drive("KEY-ONLINE", "Online", "/mnt/Online")};
    world.prefs.setSources({{"KEY-ONLINE", SourceConfig{true, true, {}, {}}}});
    world.prefs.setConfigured(true);
    const auto model = world.make({}, true);

    EXPECT_EQ(namesOf(*model), (std::vector<std::string>{"Online", "Backup (offline)", "Music (offline)"}))
        << "one catalog per external root; the boot volume, other folders, a connected drive, a "
           "look-alike folder and a damaged file give none";
    // catalogLoads records the file names that were fully loaded; b-second.idx and the rejected
    // files are missing, so the choice is made from headers alone.
    EXPECT_EQ(world.catalogLoads, (std::vector<std::string>{"a-first.idx", "g-music.idx"}))
        << "only the chosen files are loaded: never the boot volume's snapshot";

    const auto& backup = model->volumes.get()[1];
    EXPECT_EQ(backup->index()->storeID(), first->storeID()) << "the file whose name sorts first";
    EXPECT_EQ(backup->root(), "/run/media/me/Backup");
    EXPECT_EQ(backup->snapshotPath(), (world.data() / "a-first.idx").string());
    // Three entries: the root, "one" and "two".
    EXPECT_EQ(backup->count.get(), 3) << "the root and two files";
    // A loaded catalog is not scanning, unlike a forced root that has nothing loaded.
    EXPECT_FALSE(backup->scanning.get());

    const auto& music = model->volumes.get()[2];
    ASSERT_NE(music->index()->audio(), nullptr) << "the audio table saved beside it is attached";
    // Entry 1 is the one given the metadata above.
    EXPECT_EQ(music->index()->audio()->meta(1)->artist, "Someone");
}

TEST(AppModelConstruction, WithoutPersistingTheDataFolderIsLeftAlone) {
    ModelWorld world;
    const auto a = core::test::buildIndex({{"/media/a"}, {"x", 0}});
    const auto b = core::test::buildIndex({{"/media/b"}, {"y", 0}});
    // A valid, file-backed global.ord for indexes a and b, written before any model exists.
    const auto order = GlobalOrder::build(std::vector{a, b})->persisted(world.data() / "global.ord");
    ASSERT_TRUE(order->isFileBacked());
    saveSnapshot(world.data() / "ext.idx", "/media/me/Old Disk", {"x"});
    const fs::path temporary = leftTemporary(world.data());
    // The folder's full contents, including the temporary, taken before the model is made.
    const auto before = folderContents(world.data());

    world.prefs.setConfigured(true);
    // Configured, but there are no drives and no persisting, so nothing should exist at all.
    const auto model = world.make({}, false);
    EXPECT_FALSE(model->persist());
    EXPECT_TRUE(model->volumes->empty()) << "no catalog";
    EXPECT_EQ(model->global(), nullptr) << "a valid global.ord is not loaded";
    EXPECT_EQ(world.contentAsked, 0) << "the content index is never asked for";
    EXPECT_EQ(model->contentIndex(), nullptr);
    EXPECT_EQ(model->contentFiles.get(), 0);
    EXPECT_EQ(model->contentBytes.get(), 0u);
    EXPECT_TRUE(world.catalogLoads.empty());

    // Forced roots also do not bring in a content index while persisting is off.
    const auto forced = world.make({(world.dir / "vol").string()}, false);
    ASSERT_EQ(forced->volumes->size(), 1u);
    EXPECT_EQ(forced->volumes.get()[0]->index()->content(), nullptr) << "no volume gets a content index";
    // Draining the main queue runs any work the models posted before the folder is compared.
    world.main.drain();
    EXPECT_EQ(folderContents(world.data()), before) << "nothing created, changed or removed";
    EXPECT_TRUE(fs::exists(temporary)) << "not even a temporary of an interrupted save";
}

TEST(AppModelConstruction, PersistingSweepsOpensTheContentIndexAndLoadsTheGlobalOrder) {
    ModelWorld world;
    const auto a = core::test::buildIndex({{"/media/a"}, {"x", 0}});
    const auto b = core::test::buildIndex({{"/media/b"}, {"y", 0}});
    ASSERT_TRUE(GlobalOrder::build(std::vector{a, b})->persisted(world.data() / "global.ord")->isFileBacked());
    const fs::path temporary = leftTemporary(world.data());

    const auto model = world.make({(world.dir / "vol").string()}, true);
    // The temporary was written a moment ago, yet it is still removed.
    EXPECT_FALSE(fs::exists(temporary)) << "the temporaries of interrupted saves are swept, however young";
    EXPECT_EQ(world.contentAsked, 1);
    EXPECT_EQ(model->contentIndex(), world.content);
    // The model's content index is the same object the volumes get.
    EXPECT_EQ(model->volumes.get()[0]->index()->content(), world.content);
    ASSERT_NE(model->global(), nullptr);
    // The store ids follow the order in which the file was built: a, then b.
    EXPECT_EQ(model->global()->storeIDs(), (std::vector<std::uint64_t>{a->storeID(), b->storeID()}));
}

TEST(AppModelConstruction, AnEmptyDataFolderTurnsPersistingOff) {
    ModelWorld world;
    auto deps = world.deps();
    // An empty data folder turns persisting off even though true is passed below.
    deps.dataFolder = fs::path();
    const auto model = AppModel::create({"/srv/x"}, true, std::move(deps));
    EXPECT_FALSE(model->persist());
    EXPECT_EQ(world.contentAsked, 0);
}

// Subscriptions: each acts on later changes only, on the main queue, with one search.

TEST(AppModelConstruction, TheValuesCurrentAtSubscriptionTriggerNothing) {
    ModelWorld world;
    world.prefs.setHiddenVolumes({"/x"});
    const auto model = world.make({"/srv/x"}, false);
    // drain gives the number of tasks it ran; zero means no subscription posted anything for the
    // value it found.
    EXPECT_EQ(world.main.drain(), 0u);
    // generation counts the searches run; zero means none.
    EXPECT_EQ(model->generation(), 0);
    EXPECT_EQ(model->results.get(), ResultSet::empty());
}

TEST(AppModelConstruction, ChangingTheHiddenVolumesRunsOneSearchResettingTheScroll) {
    ModelWorld world;
    const auto model = world.make({"/srv/x", "/srv/y"}, false);
    fill(*model->volumes.get()[0], {{"a"}});
    fill(*model->volumes.get()[1], {{"b"}});
    world.prefs.setHiddenVolumes({"/srv/y"});
    // Changing the preference only posts work; the model sees it once the main queue runs.
    EXPECT_EQ(model->generation(), 0) << "the change reaches the model through the main queue";
    world.settle(*model);
    EXPECT_EQ(model->generation(), 1);
    // A second settle shows that nothing else was queued.
    world.settle(*model);
    EXPECT_EQ(model->generation(), 1) << "exactly one search";
    EXPECT_TRUE(model->results.get()->resetScroll());
    // Rows read "volume:name", so "0:a" is volume 0's "a"; volume 1, now hidden, gives no row.
    EXPECT_EQ(rowNames(*model->results.get()), std::vector<std::string>{"0:a"});
}

TEST(AppModelConstruction, CategoryChangesFollowTheSelectedCategory) {
    struct Case {
        const char* what;
        std::string selected;              // the id of the filter before the change
        std::vector<Category> list;        // the new category list
        std::optional<Category> expected;  // the filter afterwards; none: unchanged, no search
    };
    const Category audio{"audio", "", "music.note", "*.mp3;*.flac"};
    const Category renamed{"audio", "Tunes", "music.note", "*.mp3;*.flac"};
    const Category video{"video", "", "film", "*.mp4"};
    // Each case gives a starting filter id, a new category list and the filter expected
    // afterwards; nullopt means the filter stays and no search runs.
    const std::vector<Case> cases = {
        {"renamed: the filter follows in place", "audio", {renamed, video}, renamed},
        {"unchanged: nothing", "audio", {audio, video}, std::nullopt},
        {"removed: All", "audio", {video}, Category::all()},
        {"\"folders\" is never in the list: kept", "folders", {video}, std::nullopt},
        {"\"all\" is never in the list: kept", "all", {video}, std::nullopt},
    };
    for (const Case& c : cases) {
        ModelWorld world;
        world.prefs.setCategories({audio, video});
        const auto model = world.make({"/srv/x"}, false);
        fill(*model->volumes.get()[0], {{"a.mp3"}});
        // Only three ids occur in the cases, and anything other than "audio" or "folders" starts
        // from All.
        const Category start = c.selected == "audio"     ? audio
                               : c.selected == "folders" ? Category::folders()
                                                         : Category::all();
        model->setFilter(start);
        // browseAll is set first so that the check below can show a change that searches clears
        // it, while a change that does not search leaves it set.
        model->setBrowseAll(true);
        // Settling before reading generation keeps the setup's own searches out of the count.
        world.settle(*model);
        const std::int64_t before = model->generation();

        world.prefs.setCategories(c.list);
        world.settle(*model);
        // With no expected filter, value_or(start) requires the starting filter unchanged.
        EXPECT_EQ(model->filter.get(), c.expected.value_or(start)) << c.what;
        EXPECT_EQ(model->generation(), before + (c.expected ? 1 : 0)) << c.what << ": one search, or none";
        EXPECT_EQ(model->browseAll.get(), !c.expected) << c.what;
        if (c.expected) {
            EXPECT_TRUE(model->results.get()->resetScroll()) << c.what;
        }
    }
}

TEST(AppModelConstruction, SubscriptionsHoldTheModelWeakly) {
    ModelWorld world;
    std::weak_ptr<AppModel> weak;
    {
        const auto model = world.make({"/srv/x"}, false);
        weak = model;
        // The change is posted but not yet run when the model goes out of scope.
        world.prefs.setHiddenVolumes({"/srv/x"});  // posted, not yet run
    }
    // The pending task does not keep the model alive.
    EXPECT_TRUE(weak.expired());
    // The pending task runs against a released model and must do nothing.
    world.main.drain();
    world.prefs.setCategories({});
    // After release, later preference changes post no work at all.
    EXPECT_EQ(world.main.drain(), 0u) << "a released model's subscriptions are gone";
}

}  // namespace
}  // namespace quorvanta::app::test
