// The launch and the quit of the application in process, over real trees and a real socket: one
// idle volume (watched, saved once, then a file added), one whose full scan is held (it has an
// earlier snapshot) and an offline catalog. The quit ends through the exit seam, which records
// what the process would have ended with.
#include "QuorvantaApp/model/entry/Serving.h"
#include "platform/settings/FileSettings.h"

#include "tests/QuorvantaApp/model/entry/ServingTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

TEST(ServingQuit, SavesTheIdleVolumesOnceLeavesTheOthersAndEndsThroughTheSeam) {
    QuitScene scene;
    auto model = scene.makeModel(scene.main);
    const auto told = launchModel(model, scene.host, scene.prefs, false, nullptr);
    scene.settle(*model, [&](const std::function<bool()>& done) { scene.main.waitUntil(done); });

    QuitSequence quit(model, scene.host, scene.main, scene.end(scene.main));
    EXPECT_TRUE(quit.request());
    scene.expectQuitOutcome();
    EXPECT_FALSE(quit.request()) << "a second quit ran";
    scene.expectNoSecondQuit();
}

// The quit takes the changes the event source has not delivered yet: a file made just before it
// is in the snapshot it saves, though its event still waited for the stream's latency.
TEST(ServingQuit, AFileMadeJustBeforeTheQuitIsInTheSavedSnapshot) {
    ServingWorld world;
    world.settings.setBoolean(LocalAPIHost::kLocalAPIKey, false);
    auto model = world.model({world.alpha.root()});
    const auto told = launchModel(model, world.host, world.prefs, true, nullptr);
    const auto volume = model->volumes->at(0);
    world.waitWatcher(*volume);
    world.waitSaves(*model, 1);
    world.catchUp(*volume);

    world.alpha.file("last.txt", 1);
    int ends = 0;
    ProcessEnd end;
    end.exit = [&](int) { ++ends; };
    QuitSequence quit(model, world.host, world.main, end);
    ASSERT_TRUE(quit.request());
    EXPECT_EQ(ends, 1);
    const auto saved = core::VolumeIndex::load(volume->snapshotPath(), {});
    ASSERT_TRUE(saved);
    EXPECT_TRUE(holds(*saved->index, world.alpha.at("last.txt"))) << "the last change was not drained";
}

// The names in a folder that a save's temporary file would have.
std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// In a child with a mount namespace of its own (made before any thread starts), the data folder is
// a small tmpfs. Once it is full, the index, whose arrays the first save put on the snapshot's
// pages, still grows by a thousand files (a page the tmpfs would have to give then could only be
// refused with SIGBUS); a save fails: the previous snapshot stays, no temporary file is left, the
// volume carries the failure and the launch's stream tells it once, however often it repeats; a
// save after space was freed clears it; the quit's failed save is told again and the process ends
// with status 1.
TEST(ServingQuit, ASaveIntoAFullFileSystemIsToldAndKeepsThePreviousSnapshot) {
    const auto outcome = quorvanta::test::runInChild([]() -> std::string {
        if (const std::string why = quorvanta::test::enterPrivateMountNamespace(); !why.empty()) return "skip " + why;
        ServingWorld world;
        world.settings.setBoolean(LocalAPIHost::kLocalAPIKey, false);
        if (::mount("tmpfs", world.data().c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            return std::string("skip mounting a tmpfs: ") + std::strerror(errno);
        const fs::path toldFile = world.dir / "told.txt";
        std::FILE* told = std::fopen(toldFile.c_str(), "w");
        auto model = world.model({world.alpha.root()});
        std::vector<AppModel::SaveFailure> signalled;
        const auto counting = model->saveFailed.connect([&](const AppModel::SaveFailure& f) { signalled.push_back(f); });
        auto telling = launchModel(model, world.host, world.prefs, true, told);
        const auto volume = model->volumes->at(0);
        world.waitWatcher(*volume);
        world.waitSaves(*model, 1);
        const std::string snapshot = volume->snapshotPath();
        const std::string first = fileBytes(snapshot);
        std::string wrong;
        const auto expect = [&wrong](bool holds, const std::string& what) {
            if (!holds) wrong += what + "\n";
        };
        expect(!first.empty() && !volume->saveFailure.get(), "the first save was not written");

        expect(quorvanta::test::fillFileSystem(world.data() / "filler"), "the tmpfs never became full");
        world.alpha.file("late.txt", 3);
        for (int i = 0; i < 999; ++i) world.alpha.file("late " + std::to_string(i) + ".txt", 3);
        world.catchUp(*volume);
        expect(holds(*volume->index(), world.alpha.at("late 998.txt")), "the index did not grow");
        const AppModel::SaveFailure full{"alpha", snapshot, std::strerror(ENOSPC)};
        for (std::uint64_t attempt = 2; attempt <= 3; ++attempt) {
            model->saveSnapshot(volume, false);
            world.waitSaves(*model, attempt);
            expect(volume->saveFailure.get() == full.text(), "the volume carries " +
                                                                 volume->saveFailure.get().value_or("no failure"));
        }
        expect(full.text() == "The index of “alpha” could not be saved to " + snapshot + ": No space left on device",
               "the text reads " + full.text());
        expect(signalled == std::vector<AppModel::SaveFailure>{full}, "the failure was not signalled exactly once");
        expect(fileBytes(snapshot) == first, "the previous snapshot changed");
        expect(temporariesIn(world.data()).empty(), "a temporary file was left");
        expect(volume->index()->hasUnsavedChanges(), "the change counts as saved");

        fs::remove(world.data() / "filler");
        model->saveSnapshot(volume, false);
        world.waitSaves(*model, 4);
        expect(!volume->saveFailure.get(), "a save that wrote its file left the failure on the volume");
        const auto saved = core::VolumeIndex::load(snapshot, {});
        expect(saved && holds(*saved->index, world.alpha.at("late.txt")), "the save after the space came back");

        expect(quorvanta::test::fillFileSystem(world.data() / "filler"), "the tmpfs never became full again");
        int status = -1;
        ProcessEnd end;
        end.exit = [&](int code) { status = code; };
        QuitSequence quit(model, world.host, world.main, end, told);
        telling.disconnect();  // as the serving mode does: the quit tells its own saves
        quit.request();
        std::fclose(told);
        expect(status == 1, "the quit ended with " + std::to_string(status));
        expect(signalled.size() == 2, "the quit's failure was not signalled");
        const std::string lines = quorvanta::test::readFile(toldFile);
        expect(lines == full.text() + "\n" + full.text() + "\n", "told:\n" + lines);
        return wrong.empty() ? "ok" : wrong;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

// A settings file the serving mode cannot read in full: the launch without windows says so in one
// line naming the file and what is wrong, runs on the defaults for what it could not read (the
// Local API stays off), and leaves the file as the user wrote it.
TEST(ServingQuit, ASettingsFileThatCannotBeReadGivesOneWarningAndStaysAsItIs) {
    const struct {
        const char* what;
        std::string bytes;  // "<folder>": a folder with a file in it
        std::string reason;
    } cases[] = {
        {"a missing comma", "{\"localAPI\": true\n \"sourcesConfigured\": true}",
         "it is not valid JSON (parse error at line 2, column 20: syntax error while parsing object - unexpected "
         "string literal; expected '}')"},
        {"empty", "", "it is empty"},
        {"a folder", "<folder>", "it is a folder"},
        {"not an object", "[{\"localAPI\": true}]", "it holds no JSON object"},
        {"a value of the wrong kind", "{\"localAPI\": \"yes\"}", "the value of “localAPI” is not true or false"},
    };
    for (const auto& c : cases) {
        ServingWorld world;
        const fs::path path = world.dir / "settings.json";
        if (c.bytes == "<folder>")
            world.dir.write("settings.json/mine.txt", "mine");
        else
            world.dir.write("settings.json", c.bytes);
        platform::FileSettings file(path);
        Prefs prefs(file);
        LocalAPIHost host(file, (world.data() / "api.sock").string());
        auto deps = world.lifeDeps();
        deps.prefs = &prefs;
        deps.defaults = &file;
        auto model = AppModel::create({world.alpha.root()}, true, std::move(deps));
        const fs::path toldFile = world.dir / "told.txt";
        std::FILE* told = std::fopen(toldFile.c_str(), "w");
        const auto telling = launchModel(model, host, prefs, true, told, &file);
        world.waitSaves(*model, 1);
        std::fclose(told);
        EXPECT_EQ(quorvanta::test::readFile(toldFile), "The settings file " + path.string() +
                                                           " could not be read: " + c.reason +
                                                           ". Quorvanta uses the default settings for what it "
                                                           "could not read.\n")
            << c.what;
        EXPECT_EQ(host.server(), nullptr) << c.what << ": the Local API stays off";
        if (c.bytes == "<folder>") {
            EXPECT_EQ(quorvanta::test::readFile(path / "mine.txt"), "mine") << c.what;
        } else {
            EXPECT_EQ(quorvanta::test::readFile(path), c.bytes) << c.what;
        }
        EXPECT_FALSE(fs::exists(world.dir / "settings.json.unreadable")) << c.what << ": nothing was written";
        model->windDown(5s);
    }
}

TEST(ServingQuit, LaunchStartsScansWhenSourcesAreConfiguredOrRootsForced) {
    struct Case {
        bool configured;
        bool forced;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        ServingWorld world;
        world.settings.setBoolean(LocalAPIHost::kLocalAPIKey, false);
        world.prefs.setConfigured(c.configured);
        auto model = c.forced ? world.model({world.alpha.root()}) : world.model({});
        const auto told = launchModel(model, world.host, world.prefs, c.forced, nullptr);
        EXPECT_EQ(world.host.server(), nullptr) << "the switch is off";
        EXPECT_EQ(world.host.model.lock(), model);
        ASSERT_FALSE(model->volumes->empty());
        const auto volume = model->volumes->at(0);
        world.waitScanned(*volume);
        EXPECT_GT(volume->index()->count(), 0u) << c.configured << c.forced;
        model->windDown(5s);
        model->windDown(5s);
    }
}

}  // namespace
}  // namespace quorvanta::app::test
