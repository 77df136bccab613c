// Drives that come and go and the source settings applied: the mount and unmount handlers over a
// scripted mount source, the new-drive list, applySources, dropping and forgetting volumes, and
// what the construction sets up.
#include "tests/QuorvantaApp/model/drives/MountTestSupport.h"

#include "QuorvantaApp/model/lifecycle/Lifecycle.h"
#include "QuorvantaCore/index/CatalogFiles.h"

namespace quorvanta::app::test {
namespace {

// Each row sets up one unmount (whether the keep-offline setting is written, whether the drive is
// internal, whether its first scan is still running) and states what must follow: whether the
// volume stays listed as a catalog and whether its snapshot reaches the disk.
struct UnmountCase {
    const char* name;
    // std::nullopt leaves the setting unwritten, so the model's default decides; the "keepOffline
    // absent" row expects a catalog, so an absent setting keeps the volume.
    std::optional<bool> keepOffline;
    // Passed as the second argument of DriveWorld::external; the "internal" row expects the volume
    // to leave the list even though the setting is absent.
    bool internal;
    // The unmount arrives while a HeldScan keeps the volume's first scan parked; that row expects
    // no snapshot at all.
    bool scanning;
    bool catalog;  // stays listed as an offline catalog
    bool saved;    // a snapshot of every entry is on disk
};

TEST(MountsAndSources, Unmount) {
    const UnmountCase cases[] = {
        {"keepOffline absent", std::nullopt, false, false, true, true},
        {"keepOffline false", false, false, false, false, true},
        {"internal", std::nullopt, true, false, false, true},
        {"still scanning", std::nullopt, false, true, false, false},
    };
    for (const UnmountCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriveWorld world;
        const FixtureTree stick = world.drive("stick");
        // The setting is written only when the case has a value, so the absent row really tests
        // the default.
        if (c.keepOffline) world.settings.setBoolean(AppModel::kKeepOfflineKey, *c.keepOffline);
        world.drives->list = {DriveWorld::external(stick.root(), c.internal)};
        world.enable(stick.root());
        std::shared_ptr<AppModel> model;
        std::optional<HeldScan> scan;
        // HeldScan is created before startScans so the first scan parks, and waitUntilHeld makes
        // sure the unmount is delivered mid-scan rather than after the scan has finished.
        if (c.scanning) {
            model = world.make();
            scan.emplace(world);
            model->startScans();
            scan->waitUntilHeld();
        } else {
            model = world.started(1);
        }
        // The volume is captured before the unmount, so it can still be inspected after it has
        // left the list in the non-catalog rows.
        const auto volume = model->volumes->at(0);

        // go() posts the gone event to the main executor, so nothing happens until drain() runs
        // it.
        world.mounts->go(stick.root());
        world.main.drain();
        // The second report of the same unmount (the watcher's) finds no online volume.
        world.mounts->go(stick.root());
        world.main.drain();
        // In every row the unmount stops the file watcher, whether the volume stays as a catalog
        // or leaves.
        EXPECT_EQ(volume->watcher, nullptr);
        if (c.catalog) {
            // The same object stays listed, now flagged offline, and its catalogDate is today's
            // date on the world's clock.
            ASSERT_EQ(model->volumes.get(), AppModel::Volumes{volume});
            EXPECT_TRUE(volume->offline.get());
            EXPECT_EQ(volume->catalogDate, lifecycle::dateNow(world.clock));
        } else {
            EXPECT_TRUE(model->volumes->empty());
        }
        // Only after the unmount is the parked scan released; the wait on cancelled shows the scan
        // ends cancelled, and the drain runs whatever the cancellation posts back.
        if (c.scanning) {
            scan->release();
            ASSERT_TRUE(waitBounded(world.main, [&] { return volume->cancelled; }));
            world.main.drain();
        }
        // The path and live count are read while the model is alive; the model is then released so
        // the check below sees only what reached the disk.
        const std::string snapshot = volume->snapshotPath();
        const auto count = volume->index()->liveCount();
        model.reset();
        const auto loaded = core::VolumeIndex::load(snapshot, {});
        // Only the "still scanning" row expects no readable snapshot, because a scan cut short
        // leaves none behind.
        ASSERT_EQ(loaded.has_value(), c.saved);
        if (loaded) {
            EXPECT_EQ(loaded->index->liveCount(), count);
        }
    }
}

// The drive of a catalog mounts again: the catalog leaves the list, and a volume built from the
// sources, when there is one, is appended and resumes from the catalog's snapshot.
struct RemountCase {
    // Each row says how the drive comes back: with its source still on or switched off, and still
    // in the candidate list or left out of it.
    const char* name;
    bool enabled;    // the drive's source when it comes back
    bool candidate;  // the drive is one of the candidates when it comes back
};

TEST(MountsAndSources, MountReplacesTheCatalog) {
    const RemountCase cases[] = {
        {"source enabled", true, true},
        {"source disabled meanwhile", false, true},
        {"not a candidate (a disk image left out)", true, false},
    };
    for (const RemountCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriveWorld world;
        // Drive a gets a file that only it holds, so search results show which volume answers and
        // at what position.
        const auto [a, b] = world.twoDrives();
        a.file("only_a", 1);
        auto model = world.started(2);
        const auto first = model->volumes->at(0);
        const auto second = model->volumes->at(1);
        world.mounts->go(a.root());
        world.main.drain();
        // The search row's prefix is the volume's position in the list: 0 here, and 1 later once
        // the rebuilt volume has been appended after the second drive.
        ASSERT_TRUE(first->offline.get());
        ASSERT_EQ(world.search(*model, "only_a"), std::vector<std::string>{"0:only_a"}) << "the catalog is searchable";

        // A false third argument switches the source off while the drive is away.
        if (!c.enabled) world.enable(a.root(), {}, false);
        // Replacing the candidate list with b alone makes a's mount an unknown place.
        if (!c.candidate) world.drives->list = {DriveWorld::external(b.root())};
        world.mounts->appear(a.root());
        world.main.drain();
        const AppModel::Volumes& now = model->volumes.get();
        if (!c.enabled || !c.candidate) {
            EXPECT_EQ(now, AppModel::Volumes{second});
            world.settle(*model);  // the handler's own search: the catalog's rows leave with it
            EXPECT_TRUE(rowNames(*model->results.get()).empty());
            continue;
        }
        // When the source is on and the drive is a candidate, the catalog is replaced: the second
        // drive moves to position 0 and a new object is appended.
        ASSERT_EQ(now.size(), 2u);
        EXPECT_EQ(now[0], second);
        const auto back = now[1];
        EXPECT_NE(back, first);
        EXPECT_FALSE(back->offline.get());
        // The rebuilt volume uses the same snapshot path as the catalog, and loaded() having a
        // value shows it started from that snapshot rather than from an empty index.
        EXPECT_EQ(back->snapshotPath(), first->snapshotPath());
        ASSERT_TRUE(back->loaded().has_value()) << "resumed from the snapshot";
        // The volume must finish updating and have a watcher before its count is compared, so the
        // comparison is made against a settled index.
        ASSERT_TRUE(waitBounded(world.main, [&] { return !back->updating.get(); }));
        EXPECT_NE(back->watcher, nullptr);
        EXPECT_EQ(back->index()->liveCount(), first->index()->liveCount());
        EXPECT_EQ(world.search(*model, "only_a"), std::vector<std::string>{"1:only_a"});
    }
}

TEST(MountsAndSources, UnknownDrivesAndPlacesOutsideTheDriveFolders) {
    DriveWorld world;
    const FixtureTree known = world.drive("known");
    const FixtureTree stick = world.drive("stick");
    const FixtureTree elsewhere = world.tree("elsewhere");
    world.drives->list = {DriveWorld::external(known.root())};

    // Before any source was configured, a mounted drive is not offered.
    {
        auto model = world.make();
        world.drives->list.push_back(DriveWorld::external(stick.root()));
        world.mounts->appear(stick.root());
        world.main.drain();
        EXPECT_TRUE(model->newDrives->empty());
        EXPECT_TRUE(model->volumes->empty());
        world.drives->list.pop_back();
    }

    // elsewhere is a plain tree rather than a drive, and it is not in the candidate list yet, so
    // started(1) lists only the known volume.
    world.enable(known.root());
    world.enable(elsewhere.root());
    auto model = world.started(1);
    ASSERT_TRUE(model->newDrives->empty());
    world.drives->list.push_back(DriveWorld::external(stick.root()));
    // Three unmount-and-mount cycles of the same stick still leave exactly one offer and no
    // volume, so repeated reports add no duplicates.
    for (int i = 0; i < 3; ++i) {
        world.mounts->go(stick.root());
        world.mounts->appear(stick.root());
        world.main.drain();
    }
    EXPECT_EQ(model->newDrives.get(), std::vector<Candidate>{DriveWorld::external(stick.root())});
    EXPECT_EQ(model->volumes->size(), 1u);

    // Outside the drive folders (a disk mounted at /data, say) a known source follows its mount
    // the same way: it comes with its mount, becomes a catalog when it goes, and is back from
    // its snapshot when it is mounted again.
    const auto known0 = model->volumes->at(0);
    // Adding elsewhere to the candidates and reporting its mount appends its volume after known0,
    // without any restart.
    world.drives->list.push_back(DriveWorld::external(elsewhere.root()));
    world.mounts->appear(elsewhere.root());
    world.main.drain();
    ASSERT_EQ(model->volumes->size(), 2u);
    const auto outside = model->volumes->at(1);
    EXPECT_EQ(outside->root(), elsewhere.root());
    // The volume waits for its watcher and for the saves before it goes, so the snapshot that the
    // remount resumes from is on disk.
    world.waitWatcher(*outside);
    world.waitSaves(*model, 2);
    world.mounts->go(elsewhere.root());
    world.main.drain();
    // The volume leaves as a catalog but keeps its position at index 1.
    EXPECT_EQ(model->volumes.get(), (AppModel::Volumes{known0, outside}));
    EXPECT_TRUE(outside->offline.get());
    EXPECT_EQ(outside->watcher, nullptr);
    world.mounts->appear(elsewhere.root());
    world.main.drain();
    ASSERT_EQ(model->volumes->size(), 2u);
    const auto back = model->volumes->at(1);
    EXPECT_NE(back, outside);
    EXPECT_FALSE(back->offline.get());
    EXPECT_TRUE(back->loaded().has_value()) << "not resumed from the snapshot saved when it went";
    EXPECT_EQ(back->index()->liveCount(), outside->index()->liveCount());
}

TEST(MountsAndSources, NewDrives) {
    DriveWorld world;
    const FixtureTree known = world.drive("known");
    const FixtureTree one = world.drive("one");
    const FixtureTree two = world.drive("two");
    // "/" is marked internal and configured but switched off, and known is switched on; only one
    // and two are unconfigured, so only they are offered, in candidate order.
    world.drives->list = {DriveWorld::external("/", true), DriveWorld::external(known.root()),
                          DriveWorld::external(one.root()), DriveWorld::external(two.root())};
    world.enable(known.root());
    world.enable("/", {}, false);
    auto model = world.started(1);
    const auto objects = model->volumes.get();
    ASSERT_EQ(model->newDrives.get(),
              (std::vector<Candidate>{DriveWorld::external(one.root()), DriveWorld::external(two.root())}));

    // Ignoring an offer writes a source entry for the drive, with whole set and otherwise default
    // values, and leaves the volume list untouched.
    model->ignoreNewDrive(DriveWorld::external(one.root()));
    EXPECT_EQ(model->volumes.get(), objects);
    EXPECT_EQ(model->newDrives.get(), std::vector<Candidate>{DriveWorld::external(two.root())});
    // The stored entry is what keeps the ignored drive out of the offers, so recomputing the
    // offers does not bring it back.
    model->refreshNewDrives();
    EXPECT_EQ(model->newDrives.get(), std::vector<Candidate>{DriveWorld::external(two.root())});
    SourceConfig ignored;
    ignored.whole = true;
    // When no sources have been written, value_or("") hands decodeSources an empty text.
    const SourceMap stored = decodeSources(world.settings.text(Prefs::sourcesKey).value_or(""));
    ASSERT_TRUE(stored.contains(one.root()));
    EXPECT_EQ(stored.at(one.root()), ignored);

    // Indexing an offer stores the same entry with enabled set, withdraws the offer, and appends a
    // volume whose only scope is the drive's root; the volume already listed keeps its object.
    model->indexNewDrive(DriveWorld::external(two.root()));
    EXPECT_TRUE(model->newDrives->empty());
    SourceConfig indexed = ignored;
    indexed.enabled = true;
    EXPECT_EQ(decodeSources(world.settings.text(Prefs::sourcesKey).value_or("")).at(two.root()), indexed);
    ASSERT_EQ(model->volumes->size(), 2u);
    EXPECT_EQ(model->volumes->at(0), objects[0]);
    const auto added = model->volumes->at(1);
    EXPECT_EQ(added->root(), two.root());
    EXPECT_EQ(added->scopes(), std::vector<std::string>{two.root()});
    world.waitScanned(*added);
    EXPECT_TRUE(holds(*added->index(), two.at("x/y/z/f")));
}

// The disk-image switch changes which mounts are drives while nothing is mounted or unmounted: an
// image already loop-mounted is offered (unknown) or indexed (known and on) once the switch is on;
// switching it off withdraws the offer of an image not indexed and keeps the one that is.
TEST(MountsAndSources, TheDiskImageSwitchTakesTheImagesAlreadyMounted) {
    struct Case {
        const char* name;
        bool known;
    };
    for (const Case c : {Case{"an unknown image", false}, Case{"a known image, switched on", true}}) {
        SCOPED_TRACE(c.name);
        DriveWorld world;
        const FixtureTree iso = world.drive("ISO");
        // The system the drive list reads: "/" and the image on loop0, mounted at media/ISO.
        const fs::path sys = world.dir.path() / "sys";
        world.dir.write("sys/dev/loop0", "");
        world.dir.write("sys/block/loop0/loop/backing_file", "/home/u/disk.iso\n");
        fs::create_directories(sys / "dev/disk/by-uuid");
        fs::create_symlink("../../loop0", sys / "dev/disk/by-uuid/ISO-UUID");
        world.dir.write("sys/mountinfo", "1 0 254:1 / / rw - ext4 /dev/vda1 rw\n23 1 7:0 / " + iso.root() +
                                             " ro - iso9660 " + (sys / "dev/loop0").string() + " ro\n");
        // The probe starts from the system defaults, and each file it reads is redirected into the
        // tree. Its defaults are the world's settings, where the test flips the disk-image switch.
        DriveProbe probe = DriveProbe::system();
        probe.mountInfo = sys / "mountinfo";
        probe.devFolder = sys / "dev";
        probe.sysBlockFolder = sys / "block";
        probe.driveFolders = {world.media().string()};
        probe.defaults = &world.settings;
        // This is the candidate the probe is expected to produce: key ISO-UUID, label ISO, and the
        // fixture's root.
        const Candidate image{"ISO-UUID", "ISO", iso.root(), "", false, false};
        // A known image gets an enabled source. An unknown one only marks the preferences as
        // configured, because without that no drive is offered at all.
        if (c.known)
            world.enable(image.key);
        else
            world.prefs.setConfigured(true);
        AppModel::Dependencies deps = world.driveDeps();
        // A SystemCandidates built over the redirected probe replaces the world's scripted
        // candidate list, so the switch acts through the real drive detection.
        deps.candidates = std::make_shared<SystemCandidates>(probe);
        auto model = AppModel::create({}, true, std::move(deps));
        int told = 0;
        // The connection object must stay alive for the counter to keep counting.
        auto link = model->drivesChanged.connect([&] { ++told; });
        ASSERT_TRUE(model->volumes->empty());
        ASSERT_TRUE(model->newDrives->empty()) << "an image while the switch is off";

        // Only the setting changes; no mount event is sent, and one drain must produce exactly one
        // drivesChanged.
        world.settings.setBoolean(kIndexDiskImagesKey, true);
        world.main.drain();
        EXPECT_EQ(told, 1) << "the settings' list of drives is not told";
        if (c.known) {
            EXPECT_TRUE(model->newDrives->empty());
            ASSERT_EQ(model->volumes->size(), 1u);
            const auto volume = model->volumes->at(0);
            EXPECT_EQ(volume->root(), iso.root());
            world.waitScanned(*volume);
            EXPECT_TRUE(holds(*volume->index(), iso.at("a/f1")));
        } else {
            EXPECT_EQ(model->newDrives.get(), std::vector<Candidate>{image});
            EXPECT_TRUE(model->volumes->empty());
        }
        const auto listed = model->volumes.get();

        // Switching the setting off emits drivesChanged again. It withdraws the offer of the
        // unknown image, while the indexed image's volume stays listed.
        world.settings.setBoolean(kIndexDiskImagesKey, false);
        world.main.drain();
        EXPECT_EQ(told, 2);
        EXPECT_TRUE(model->newDrives->empty()) << "the offer stays";
        EXPECT_EQ(model->volumes.get(), listed) << "an indexed image left";
    }
}

TEST(MountsAndSources, ApplyingUnchangedSourcesKeepsEveryVolume) {
    // Both rows enable the same two folders; the second reverses their order, which must still
    // count as no change.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"same folders", {"a", "b"}},
        {"the folders in another order", {"b", "a"}},
    };
    for (const auto& [name, folders] : cases) {
        SCOPED_TRACE(name);
        DriveWorld world;
        const auto [a, b] = world.twoDrives({"a", "b"});
        auto model = world.started(2);
        const auto objects = model->volumes.get();
        const auto watcher = objects[0]->watcher;

        world.enable(a.root(), folders);
        // applySources runs exactly one new search even when nothing changes, which is seen as the
        // generation advancing by one.
        const auto searches = model->generation();
        model->applySources();
        EXPECT_EQ(model->generation(), searches + 1);
        world.settle(*model);
        // Nothing is rebuilt: the same volume objects and the same watcher, no update flag, no
        // pending replacement, and a result set that resets the scroll.
        EXPECT_EQ(model->volumes.get(), objects);
        EXPECT_EQ(objects[0]->watcher, watcher);
        EXPECT_FALSE(objects[0]->updating.get());
        EXPECT_EQ(objects[0]->pendingScan, nullptr);
        EXPECT_TRUE(model->results.get()->resetScroll());
    }
}

TEST(MountsAndSources, AChangedFolderListIsScannedBesideAndSwappedInPlace) {
    DriveWorld world;
    // Drive a's source starts with folder a only, so beta_a in folder b is outside its index.
    const auto [a, b] = world.twoDrives({"a"});
    a.file("a/alpha_a", 1);
    a.file("b/beta_a", 1);
    auto model = world.started(2);
    const auto old = model->volumes->at(0);
    const auto other = model->volumes->at(1);

    // The HeldScan exists before applySources, so the replacement's scan parks and the in-between
    // state can be inspected.
    HeldScan scan(world);
    world.enable(a.root(), {"a", "b"});
    model->applySources();
    scan.waitUntilHeld();
    world.settle(*model);
    EXPECT_EQ(model->volumes.get(), (AppModel::Volumes{old, other}));
    // During the replacement scan, the old volume keeps its place and answers searches, but its
    // watcher is stopped and it is marked as updating.
    EXPECT_TRUE(old->updating.get());
    EXPECT_EQ(old->watcher, nullptr);
    const auto fresh = old->pendingScan;
    ASSERT_NE(fresh, nullptr);
    // The replacement is scanned in full rather than resumed, because the folder list differs from
    // the one its snapshot was made for.
    EXPECT_FALSE(fresh->loaded().has_value());
    EXPECT_EQ(world.search(*model, "alpha_a"), std::vector<std::string>{"0:alpha_a"}) << "the old one is searched";
    EXPECT_TRUE(world.search(*model, "beta_a").empty());

    scan.release();
    // Once released, the replacement takes the old volume's position, not a new one at the end,
    // and the old volume's pendingScan link is cleared.
    ASSERT_TRUE(waitBounded(world.main, [&] { return model->volumes->at(0) == fresh; }));
    world.waitWatcher(*fresh);
    EXPECT_EQ(model->volumes.get(), (AppModel::Volumes{fresh, other}));
    EXPECT_EQ(fresh->scopes(), (std::vector<std::string>{a.at("a"), a.at("b")}));
    EXPECT_EQ(old->pendingScan, nullptr);
    EXPECT_EQ(world.search(*model, "beta_a"), std::vector<std::string>{"0:beta_a"});
}

// An unmount while the replacement scans: the old volume becomes the catalog, the replacement is
// cancelled and never takes its place, and the snapshot stays the old configuration's.
TEST(MountsAndSources, AnUnmountDuringTheReplacementScanKeepsTheCatalog) {
    DriveWorld world;
    const FixtureTree a = world.drive("a");
    world.drives->list = {DriveWorld::external(a.root())};
    world.enable(a.root(), {"a"});
    auto model = world.started(1);
    const auto old = model->volumes->at(0);
    // The live count before the change is what the catalog, and the snapshot on disk, must still
    // hold at the end.
    const auto count = old->index()->liveCount();

    HeldScan scan(world);
    world.enable(a.root(), {"a", "b"});
    model->applySources();
    scan.waitUntilHeld();
    const auto fresh = old->pendingScan;
    ASSERT_NE(fresh, nullptr);
    // The unmount is handled while the replacement scan is parked; the scan is released only
    // afterwards and must end cancelled.
    world.mounts->go(a.root());
    world.main.drain();
    scan.release();
    ASSERT_TRUE(waitBounded(world.main, [&] { return fresh->cancelled; }));
    world.settle(*model);

    EXPECT_EQ(model->volumes.get(), AppModel::Volumes{old});
    EXPECT_TRUE(old->offline.get());
    EXPECT_EQ(old->index()->liveCount(), count);
    EXPECT_EQ(fresh->watcher, nullptr);
    const std::string snapshot = old->snapshotPath();
    const auto hash = old->configHash();
    model.reset();
    const auto loaded = core::VolumeIndex::load(snapshot, {});
    ASSERT_TRUE(loaded.has_value());
    // The saved snapshot's exclHash equals the old volume's configHash, so what was saved is the
    // folder-a configuration, not the unfinished a-and-b one.
    EXPECT_EQ(loaded->info.exclHash, hash);
    EXPECT_EQ(loaded->index->liveCount(), count);
}

// A volume whose first scan still runs is replaced at once. A replacement still scanning for one
// change of the sources is cancelled by the next, also by a change back to the volume's own
// configuration, whose snapshot is on disk: that one is scanned in full too, never resumed.
TEST(MountsAndSources, ReplacementsOfVolumesStillScanning) {
    DriveWorld world;
    const FixtureTree a = world.drive("a");
    world.drives->list = {DriveWorld::external(a.root())};
    world.enable(a.root(), {"a"});
    // The model is made without starting scans, so the first scan can be parked before it begins.
    auto model = world.make();
    const auto first = model->volumes->at(0);
    HeldScan firstScan(world);
    model->startScans();
    firstScan.waitUntilHeld();

    world.enable(a.root(), {"a", "b"});
    // While the first scan is still running, applySources swaps in a new volume immediately
    // instead of queueing a replacement, so second has nothing it is replacing.
    model->applySources();
    ASSERT_EQ(model->volumes->size(), 1u);
    const auto second = model->volumes->at(0);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->replacing, nullptr);
    // The first scan is released after the swap and must end cancelled; second gets a watcher and
    // one save, which puts its snapshot on disk.
    firstScan.release();
    world.waitWatcher(*second);
    world.waitSaves(*model, 1);
    ASSERT_TRUE(waitBounded(world.main, [&] { return first->cancelled; }));
    EXPECT_EQ(first->watcher, nullptr);

    HeldScan thirdScan(world);
    world.enable(a.root(), {"x"});
    model->applySources();
    thirdScan.waitUntilHeld();
    const auto third = second->pendingScan;
    ASSERT_NE(third, nullptr);
    // "b","a" is second's own configuration in another order; the configHash check below confirms
    // the two match. It still cancels the third scan and starts a fourth that is not loaded from
    // second's snapshot.
    world.enable(a.root(), {"b", "a"});
    model->applySources();
    const auto fourth = second->pendingScan;
    ASSERT_NE(fourth, nullptr);
    EXPECT_NE(fourth, third);
    EXPECT_FALSE(fourth->loaded().has_value());
    thirdScan.release();
    // The cancelled scan's end and the swap come in either order.
    ASSERT_TRUE(waitBounded(world.main, [&] { return model->volumes->at(0) == fourth && third->cancelled; }));
    EXPECT_EQ(fourth->configHash(), second->configHash());
    EXPECT_TRUE(holds(*fourth->index(), a.at("b/h")));
}

TEST(MountsAndSources, DisablingASourceDropsItsVolume) {
    DriveWorld world;
    const auto [a, b] = world.twoDrives();
    auto model = world.started(2);
    const auto dropped = model->volumes->at(0);
    const auto kept = model->volumes->at(1);
    // Both ids are marked hidden, so the test can check that the dropped volume's id is removed
    // and the kept one's stays.
    world.prefs.setHiddenVolumes({dropped->id(), kept->id()});
    a.file("b/late", 8);
    // The late file is caught up into the index before the source goes off, so it can only be on
    // disk if the volume is saved on removal.
    world.catchUp(*dropped);
    ASSERT_TRUE(holds(*dropped->index(), a.at("b/late")));

    world.enable(a.root(), {}, false);
    model->applySources();
    world.settle(*model);
    EXPECT_EQ(model->volumes.get(), AppModel::Volumes{kept});
    EXPECT_EQ(dropped->watcher, nullptr);
    // The dropped id is removed both from the preferences and from the stored settings list.
    EXPECT_EQ(world.prefs.hiddenVolumes(), Prefs::VolumeIds{kept->id()});
    EXPECT_EQ(world.settings.textList(Prefs::hiddenVolumesKey), std::vector<std::string>{kept->id()});
    const auto loaded = core::VolumeIndex::load(dropped->snapshotPath(), {});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(holds(*loaded->index, a.at("b/late"))) << "saved on its way out";
}

// A connected drive whose source was off at start is listed as the catalog of its last snapshot;
// switching its source on replaces the catalog, so the drive is never listed twice.
TEST(MountsAndSources, SwitchingOnAConnectedDriveReplacesItsCatalog) {
    DriveWorld world;
    const FixtureTree a = world.drive("a");
    world.drives->list = {DriveWorld::external(a.root())};
    world.enable(a.root());
    // One started model is created and released, which leaves a snapshot of a on disk; the source
    // is then switched off before the next model is made.
    world.started(1).reset();
    world.enable(a.root(), {}, false);
    auto model = world.make();
    // With its source off at start, the connected drive is listed as one offline catalog built
    // from that snapshot.
    ASSERT_EQ(model->volumes->size(), 1u);
    ASSERT_TRUE(model->volumes->at(0)->offline.get());

    world.enable(a.root());
    model->applySources();
    // Switching the source on keeps the count at one: the catalog's place is taken by an online
    // volume resumed from the snapshot.
    ASSERT_EQ(model->volumes->size(), 1u);
    const auto volume = model->volumes->at(0);
    EXPECT_FALSE(volume->offline.get());
    EXPECT_TRUE(volume->loaded().has_value());
}

TEST(MountsAndSources, ForgetCatalog) {
    DriveWorld world;
    const auto [a, b] = world.twoDrives();
    b.file("only_b", 1);
    auto model = world.started(2);
    const auto catalog = model->volumes->at(0);
    const auto online = model->volumes->at(1);
    world.mounts->go(a.root());
    world.main.drain();
    ASSERT_TRUE(catalog->offline.get());
    // An audio side file is written next to each snapshot, so the test can check that forgetting
    // removes both files.
    for (const auto& volume : {catalog, online}) {
        std::ofstream(core::audioPath(volume->snapshotPath())) << "audio";
        ASSERT_TRUE(fs::exists(volume->snapshotPath()));
    }

    // Forgetting an online volume does nothing: the list and both files stay.
    model->forgetCatalog(online);
    EXPECT_EQ(model->volumes.get(), (AppModel::Volumes{catalog, online}));
    EXPECT_TRUE(fs::exists(online->snapshotPath()));
    EXPECT_TRUE(fs::exists(core::audioPath(online->snapshotPath())));

    // Forgetting the catalog removes it from the list and deletes its snapshot and audio file;
    // online moves to position 0, as the search prefix shows.
    model->forgetCatalog(catalog);
    world.settle(*model);
    EXPECT_EQ(model->volumes.get(), AppModel::Volumes{online});
    EXPECT_FALSE(fs::exists(catalog->snapshotPath()));
    EXPECT_FALSE(fs::exists(core::audioPath(catalog->snapshotPath())));
    EXPECT_EQ(world.search(*model, "only_b"), std::vector<std::string>{"0:only_b"});
}

TEST(MountsAndSources, Construction) {
    // persist and forced are inputs to make(); configured switches "/" off so the preferences
    // count as configured; observed and offered are the expected results.
    struct Case {
        const char* name;
        bool persist;
        bool forced;
        bool configured;
        bool observed;
        bool offered;  // the unknown drive is in newDrives
    };
    // Mounts are observed only when persisting. An offer needs configured preferences but not
    // persistence, and forcing the stick as a root still leaves it offered.
    const Case cases[] = {
        {"persisting, configured", true, false, true, true, true},
        {"persisting, not configured", true, false, false, true, false},
        {"not persisting", false, false, true, false, true},
        {"forced roots", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveWorld world;
        const FixtureTree stick = world.drive("stick");
        world.drives->list = {DriveWorld::external("/", true), DriveWorld::external(stick.root())};
        if (c.configured) world.enable("/", {}, false);
        // In the forced row the stick is passed as a forced root.
        auto model =
            world.make(c.forced ? std::vector<std::string>{stick.root()} : std::vector<std::string>{}, c.persist);
        // observed counts calls to the scripted source's observe(), so it shows whether the model
        // subscribed to mount events.
        EXPECT_EQ(world.mounts->observed, c.observed ? 1 : 0);
        EXPECT_EQ(model->newDrives.get(),
                  c.offered ? std::vector<Candidate>{DriveWorld::external(stick.root())} : std::vector<Candidate>{});
    }
}

}  // namespace
}  // namespace quorvanta::app::test
