// End to end over a real drive: a loop-mounted ext4 image, in a mount namespace of a child process
// of its own (made before any thread starts). Under a drive folder, followed by the system's mount
// monitor: mounting scans it, unmounting leaves a searchable catalog of every entry, mounting again
// resumes it from its snapshot by reconcile. A forced root on a mount outside the drive folders
// follows its mount the same way. A drive unmounted in the middle of its first scan leaves no
// catalog and no snapshot of it, and is scanned whole when it is mounted again.
#include "tests/QuorvantaApp/model/drives/MountTestSupport.h"

#include "platform/events/InotifySource.h"
#include "tests/support/AppRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/PollFor.h"

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvanta::app::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUUID = "5d2e7c41-0b3a-4f68-9e1d-2c7b8a9f0e13";

std::string mountImage(const std::string& image, const std::string& point) {
    return quorvanta::test::runQuietly({"mount", "-o", "loop", image, point}) == 0 ? "" : "loop mount refused";
}

std::string unmount(const std::string& point) {
    return umount2(point.c_str(), 0) == 0 ? "" : std::string("umount: ") + std::strerror(errno);
}

// In the child. `folders` empty: the whole drive is the source.
std::string runDrive(const std::string& image, const std::string& driveFolder,
                     const std::vector<std::string>& folders) {
    if (const auto refused = quorvanta::test::enterPrivateMountNamespace(); !refused.empty()) return "skip " + refused;
    const std::string point = driveFolder + "/QV";
    if (const auto refused = mountImage(image, point); !refused.empty()) return "skip " + refused;
    for (const char* name : {"A", "B", "C"}) {
        fs::create_directories(fs::path(point) / name / "deep");
        std::ofstream(fs::path(point) / name / "deep" / (std::string("needle_") + name)) << name;
    }
    if (auto failed = unmount(point); !failed.empty()) return failed;

    ModelWorld world;
    world.settings.setBoolean(kIndexDiskImagesKey, true);
    SourceConfig config;
    config.enabled = true;
    config.whole = folders.empty();
    config.folders = folders;
    // The drive's key is its file system's UUID where the kernel or udev tell it, else its root.
    world.prefs.setSources({{kUUID, config}, {point, config}});
    world.prefs.setConfigured(true);

    AppModel::Dependencies deps = world.deps();
    DriveProbe probe = DriveProbe::system();
    probe.driveFolders = {driveFolder};
    probe.defaults = &world.settings;
    deps.candidates = std::make_shared<const SystemCandidates>(probe);
    deps.driveFolders = {driveFolder};
    deps.mounts = nullptr;  // the real table, the real resume rule, the live events
    deps.resume = nullptr;
    deps.events = std::make_shared<platform::InotifySource>();
    auto model = AppModel::create({}, true, std::move(deps));
    if (!model->volumes->empty()) return "a volume before the drive was mounted";

    std::ostringstream out;
    const auto needlesFound = [&] {
        model->setQuery(model->query.get() == "needle_" ? "needle" : "needle_");
        world.settle(*model);
        return model->results.get()->rows().size();
    };
    if (auto failed = mountImage(image, point); !failed.empty()) return failed;
    if (!waitBounded(world.main, [&] { return !model->volumes->empty(); })) return "the mount made no volume";
    const auto volume = model->volumes->at(0);
    if (!waitBounded(world.main, [&] { return volume->watcher && model->backgroundSavesForTesting() >= 1; }))
        return "the scan did not end in a saved, watched volume";
    const auto count = volume->index()->liveCount();
    out << "scanned needles " << needlesFound() << "\n";

    if (auto failed = unmount(point); !failed.empty()) return failed;
    if (!waitBounded(world.main, [&] { return volume->offline.get() || model->volumes->empty(); }))
        return "the unmount was not seen";
    out << "catalog " << volume->offline.get() << " watcher " << (volume->watcher != nullptr) << " entries "
        << (volume->index()->liveCount() == count) << " needles " << needlesFound() << "\n";
    const auto saved = core::VolumeIndex::load(volume->snapshotPath(), {});
    out << "snapshot entries " << (saved && saved->index->liveCount() == count) << "\n";

    if (auto failed = mountImage(image, point); !failed.empty()) return failed;
    if (!waitBounded(world.main, [&] { return model->volumes->at(0) != volume; })) return "the remount was not seen";
    const auto back = model->volumes->at(0);
    if (model->volumes->size() != 1) return "the catalog stayed beside the drive";
    out << "resumed " << back->loaded().has_value() << " by reconcile "
        << (back->resume() == core::VolumeID::Resume::reconcile) << "\n";
    if (!waitBounded(world.main, [&] { return !back->updating.get() && back->watcher; }))
        return "the resumed volume did not catch up";
    out << "entries " << (back->index()->liveCount() == count) << " needles " << needlesFound() << "\n";
    model.reset();
    if (auto failed = unmount(point); !failed.empty()) return failed;
    return out.str();
}

// Where an ext4 image can be made and mounted: root, mkfs.ext4. Each run mounts in a child.
class RealDrives : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        if (quorvanta::test::findSystemProgram("mkfs.ext4").empty())
            GTEST_SKIP() << "mkfs.ext4 is not installed (package e2fsprogs)";
    }

    struct DriveImage {
        fs::path driveFolder;  // holds the mount point QV
        std::string image;     // "" when it could not be made
    };
    // An ext4 image with the drive's UUID in `dir`, and a drive folder beside it.
    static DriveImage driveImage(const quorvanta::test::TempDir& dir) {
        DriveImage made{fs::canonical(dir.path()) / "drives", (dir / "drive.img").string()};
        fs::create_directories(made.driveFolder / "QV");
        const std::string failed = quorvanta::test::makeExt4Image(made.image, {"-U", kUUID});
        EXPECT_EQ(failed, "");
        if (!failed.empty()) made.image.clear();
        return made;
    }

    // Runs `run` in a child process and compares what it reports; a child that may not mount skips.
    static void expectFromChild(const std::function<std::string()>& run, const std::string& expected) {
        const auto outcome = quorvanta::test::runInChild(run);
        ASSERT_TRUE(outcome.succeeded) << outcome.output;
        if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
        EXPECT_EQ(outcome.output, expected);
    }
};

// In the child: a forced root at the mount point of the image, outside every drive folder.
std::string runForcedRootOnAMount(const std::string& image, const std::string& point) {
    if (const auto refused = quorvanta::test::enterPrivateMountNamespace(); !refused.empty()) return "skip " + refused;
    if (const auto refused = mountImage(image, point); !refused.empty()) return "skip " + refused;
    for (const char* name : {"A", "B"}) {
        fs::create_directories(fs::path(point) / name / "deep");
        std::ofstream(fs::path(point) / name / "deep" / "file") << name;
    }
    LifeWorld world;
    AppModel::Dependencies deps = world.lifeDeps();
    deps.mounts = nullptr;  // the real table and resume rule; the system's mount monitor
    deps.resume = nullptr;
    auto model = AppModel::create({point}, true, std::move(deps));
    const auto volume = model->volumes->at(0);
    model->startScans();
    if (!waitBounded(world.main, [&] { return volume->watcher && model->backgroundSavesForTesting() >= 1; }))
        return "the scan did not end in a saved, watched volume";
    const auto count = volume->index()->liveCount();
    if (count != quorvanta::test::findCount(point)) return "the scan missed entries";

    std::ostringstream out;
    if (auto failed = unmount(point); !failed.empty()) return failed;
    if (!waitBounded(world.main, [&] { return volume->offline.get() || model->volumes->empty(); }))
        return "the unmount was not seen";
    const auto saved = core::VolumeIndex::load(volume->snapshotPath(), {});
    out << "catalog " << volume->offline.get() << " watcher " << (volume->watcher != nullptr) << " entries "
        << (volume->index()->liveCount() == count) << " snapshot " << (saved && saved->index->liveCount() == count)
        << "\n";

    if (auto failed = mountImage(image, point); !failed.empty()) return failed;
    if (!waitBounded(world.main, [&] { return model->volumes->at(0) != volume; })) return "the remount was not seen";
    const auto back = model->volumes->at(0);
    out << "resumed " << back->loaded().has_value() << " by reconcile "
        << (back->resume() == core::VolumeID::Resume::reconcile) << "\n";
    if (!waitBounded(world.main, [&] { return !back->updating.get() && back->watcher; }))
        return "the returned volume did not catch up";
    std::ofstream(fs::path(point) / "after") << "x";
    world.catchUp(*back);
    out << "entries " << (back->index()->liveCount() == count + 1) << " watched "
        << holds(*back->index(), point + "/after") << "\n";
    model.reset();
    if (auto failed = unmount(point); !failed.empty()) return failed;
    return out.str();
}

TEST_F(RealDrives, AForcedRootOnAMountOutsideTheDriveFoldersFollowsItsMount) {
    quorvanta::test::TempDir dir;
    const std::string point = (fs::canonical(dir.path()) / "data").string();
    fs::create_directories(point);
    const std::string image = (dir / "drive.img").string();
    ASSERT_EQ(quorvanta::test::makeExt4Image(image, {}), "");
    expectFromChild([&] { return runForcedRootOnAMount(image, point); },
                    "catalog 1 watcher 0 entries 1 snapshot 1\nresumed 1 by reconcile 1\nentries 1 watched 1\n");
}

// In the child: the drive's first scan held at one folder, the drive unmounted (lazily, as a desktop
// does with a pulled stick), the scan let go; the model hears of the unmount while the scan still
// runs, or only after it ended. Mount events are told by the test, the mounts are real.
std::string runCutShort(const std::string& image, const std::string& driveFolder, bool heardDuringScan) {
    if (const auto refused = quorvanta::test::enterPrivateMountNamespace(); !refused.empty()) return "skip " + refused;
    const std::string point = driveFolder + "/QV";
    if (const auto refused = mountImage(image, point); !refused.empty()) return "skip " + refused;
    for (const char* name : {"A", "B", "C"})
        for (const char* sub : {"deep", "deep/deeper"}) {
            fs::create_directories(fs::path(point) / name / sub);
            std::ofstream(fs::path(point) / name / sub / "file") << name;
        }
    const auto whole = quorvanta::test::findCount(point);
    if (auto failed = unmount(point); !failed.empty()) return failed;

    DriveWorld world;
    world.settings.setBoolean(kIndexDiskImagesKey, true);
    SourceConfig config;
    config.enabled = true;
    config.whole = true;
    world.prefs.setSources({{kUUID, config}, {point, config}});
    world.prefs.setConfigured(true);
    const auto makeModel = [&] {
        AppModel::Dependencies deps = world.driveDeps();
        DriveProbe probe = DriveProbe::system();
        probe.driveFolders = {driveFolder};
        probe.defaults = &world.settings;
        deps.candidates = std::make_shared<const SystemCandidates>(probe);
        deps.driveFolders = {driveFolder};
        deps.mounts = nullptr;
        deps.resume = nullptr;
        return AppModel::create({}, true, std::move(deps));
    };
    auto model = makeModel();
    Gate gate;
    world.events->setOnWatch([&gate, at = point + "/B/deep"](const std::string& path) {
        if (path == at) gate.hold();
    });
    if (auto failed = mountImage(image, point); !failed.empty()) return failed;
    world.mounts->appear(point);
    if (!waitBounded(world.main, [&] { return !model->volumes->empty(); })) return "the mount made no volume";
    const auto volume = model->volumes->at(0);
    gate.waitUntilHeld();
    if (umount2(point.c_str(), MNT_DETACH) != 0) {
        gate.release();
        return std::string("umount: ") + std::strerror(errno);
    }
    if (heardDuringScan) {
        world.mounts->go(point);
        waitBounded(world.main, [&] { return model->volumes->empty(); });
    }
    gate.release();
    world.events->setOnWatch(nullptr);
    if (!quorvanta::test::pollFor([&] { return !volume->index()->isScanning(); })) return "the scan never ended";
    waitBounded(world.main, [&] { return model->volumes->empty(); });
    world.mounts->go(point);
    world.main.drain();
    std::ostringstream out;
    out << "listed " << model->volumes->size() << " snapshot " << fs::exists(volume->snapshotPath()) << "\n";

    if (auto failed = mountImage(image, point); !failed.empty()) return failed;
    world.mounts->appear(point);
    if (!waitBounded(world.main, [&] {
            return !model->volumes->empty() && model->volumes->at(0)->watcher &&
                   model->backgroundSavesForTesting() >= 1;
        }))
        return "the drive mounted again was not scanned";
    const auto back = model->volumes->at(0);
    out << "scanned " << !back->loaded().has_value() << " entries " << (back->index()->liveCount() == whole) << "\n";
    model.reset();
    model = makeModel();
    if (model->volumes->size() != 1) return "no volume after the relaunch";
    const auto relaunched = model->volumes->at(0);
    out << "resumed " << relaunched->loaded().has_value() << " entries " << (relaunched->index()->liveCount() == whole)
        << "\n";
    model.reset();
    if (auto failed = unmount(point); !failed.empty()) return failed;
    return out.str();
}

TEST_F(RealDrives, ADriveUnmountedDuringItsFirstScanIsScannedWholeWhenItIsBack) {
    for (const bool heardDuringScan : {true, false}) {
        SCOPED_TRACE(heardDuringScan ? "unmount heard during the scan" : "unmount heard after the scan");
        quorvanta::test::TempDir dir;
        const auto [driveFolder, image] = driveImage(dir);
        ASSERT_FALSE(image.empty());
        expectFromChild([&] { return runCutShort(image, driveFolder.string(), heardDuringScan); },
                        "listed 0 snapshot 0\nscanned 1 entries 1\nresumed 1 entries 1\n");
    }
}

TEST_F(RealDrives, ARealDriveComesGoesAndComesBack) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"the whole drive", {}},
        {"two chosen folders", {"A", "B"}},
    };
    for (const auto& [name, folders] : cases) {
        SCOPED_TRACE(name);
        quorvanta::test::TempDir dir;
        const auto [driveFolder, image] = driveImage(dir);
        ASSERT_FALSE(image.empty());
        const std::string n = folders.empty() ? "3" : "2";
        expectFromChild([&] { return runDrive(image, driveFolder.string(), folders); },
                        "scanned needles " + n + "\ncatalog 1 watcher 0 entries 1 needles " + n +
                            "\nsnapshot entries 1\nresumed 1 by reconcile 1\nentries 1 needles " + n + "\n");
    }
}

}  // namespace
}  // namespace quorvanta::app::test
