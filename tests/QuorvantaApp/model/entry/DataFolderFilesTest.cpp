// The files the model keeps in the data folder, in process: a save of any of them that fails is
// told (saveFailed, the drive's chip for a drive's own file), written again by the quit, and a
// failure still standing then is told and ends the quit with status 1; every file is the owner's
// alone (0600); a snapshot that is there but cannot be read is told once and scanned anew.
#include "QuorvantaApp/model/entry/Serving.h"
#include "QuorvantaApp/model/history/SearchHistoryModel.h"
#include "QuorvantaApp/model/maintenance/Maintenance.h"
#include "QuorvantaApp/model/search/GlobalOrder.h"
#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/ScanTimes.h"
#include "QuorvantaCore/index_engine/SnapshotFormat.h"
#include "tests/QuorvantaApp/model/entry/ServingTestSupport.h"
#include "tests/QuorvantaApp/model/maintenance/MaintenanceTestSupport.h"
#include "tests/audio/ToolFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

// An MP3 of one second, made once per test program.
const audio::test::ToolFileSet& dataFolderAudio() {
    // Built once, on first use, as a function-local static: ffmpeg encodes a one-second sine tone
    // as a 64 kbit/s MP3 named tone.mp3.
    static const audio::test::ToolFileSet files =
        audio::test::makeToolFiles("data-folder-audio", {"ffmpeg"}, [](const audio::test::FileNamer& file) {
            return std::vector<std::string>{audio::test::ffmpegSine(1) + "-c:a libmp3lame -b:a 64k " +
                                            file("tone.mp3")};
        });
    return files;
}

// What was written to a stream the test gave, line by line, sorted.
std::vector<std::string> sortedLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Sorting makes the comparison independent of the order in which failures were written.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The permission bits of every object in the folder that is not one of `skipped`, by name.
std::map<std::string, fs::perms> modesIn(const fs::path& folder, const std::set<std::string>& skipped = {}) {
    std::map<std::string, fs::perms> modes;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // symlink_status reads a link's own bits, not its target's; names in skipped are left out
        // of the map.
        if (!skipped.contains(name)) modes[name] = entry.symlink_status().permissions();
    }
    return modes;
}

// The data folder's side files (the music drive's audio table, the global order, the network scan
// times, the search history) each find a folder in their way; the drive's snapshots do not.
TEST(DataFolderFiles, SavesOfSideFilesThatFailAreToldAndWrittenAgainAtTheQuit) {
    AUDIO_REQUIRE_TOOL_FILES(dataFolderAudio());
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "the folders in the way gone before the quit" : "the folders still in the way");
        ServingWorld world;
        world.settings.setBoolean(LocalAPIHost::kLocalAPIKey, false);
        const fs::path music = world.dir.path() / "music";
        fs::create_directories(music);
        const fs::path share = fs::path(world.net()) / "share";
        fs::create_directories(share / "docs");
        const fs::path order = world.data() / "global.ord";
        const fs::path times = world.data() / core::ScanTimes::fileName;
        const fs::path historyFile = world.data() / "search-history.json";
        // Each side file's path is made a folder beforehand, so every save of it fails with
        // EISDIR.
        for (const fs::path& file : {order, times, historyFile}) fs::create_directories(file);

        // The volumes are listed in the order of the roots given; the share, being under the
        // world's network folder, is the network volume.
        auto model = world.model({music.string(), world.alpha.root(), share.string()});
        std::vector<AppModel::SaveFailure> signalled;
        const auto counting =
            model->saveFailed.connect([&](const AppModel::SaveFailure& f) { signalled.push_back(f); });
        const auto musicVolume = model->volumes->at(0);
        const auto alphaVolume = model->volumes->at(1);
        const auto shareVolume = model->volumes->at(2);
        ASSERT_TRUE(shareVolume->isNetwork());
        const fs::path audioTable = core::audioPath(musicVolume->snapshotPath());
        // The music volume's audio table path is blocked the same way, so its analysis save fails
        // as well.
        fs::create_directories(audioTable);

        model->startScans();
        for (const auto& volume : {musicVolume, alphaVolume}) {
            world.waitWatcher(*volume);
            world.catchUp(*volume);
        }
        world.waitScanned(*shareVolume);
        // The first two failures come from the global order and the scan times, once the scans
        // have finished.
        ASSERT_TRUE(waitBounded(world.main, [&] { return signalled.size() == 2; })) << "global order, scan times";

        // The music drive gets audio files; its analysis saves the table.
        for (const auto& volume : model->volumes.get()) waitIdle(world, *volume);
        fs::copy_file(dataFolderAudio() / "tone.mp3", music / "a.mp3");
        musicVolume->index()->refresh({music.string()}, {}, 1);
        model->tick();
        ASSERT_TRUE(musicVolume->audioRunning.get());
        world.main.waitUntil([&] { return !musicVolume->audioRunning.get(); });
        // The analysis leaves an audio table in memory even though saving it to disk failed.
        ASSERT_NE(musicVolume->index()->audio(), nullptr);

        // The window's search history reports its writes to the model.
        SearchHistoryModel history(historyFile);
        // The history's save results are forwarded to fileSaveEnded, together with a callback that
        // writes the history again; the quit can use that callback to retry.
        history.onSaved = [&](const std::error_code& failure) {
            model->fileSaveEnded(historyFile.string(), failure, [&history] { return history.write(); });
        };
        history.record("tone");
        history.record("tone");  // the same failure again: told once

        // Each save fails on a folder, so every expected reason is the system's text for EISDIR.
        const std::string folder = std::strerror(EISDIR);
        // Only the audio table carries a drive name, "music"; the other side files use an empty
        // one and are reported as the app's own files.
        const std::vector<AppModel::SaveFailure> expected{
            {"", order.string(), folder},
            {"", times.string(), folder},
            {"music", audioTable.string(), folder},
            {"", historyFile.string(), folder},
        };
        // Failures arrive in no fixed order, so both lists are sorted by file before they are
        // compared.
        auto byFile = [](std::vector<AppModel::SaveFailure> list) {
            std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
            return list;
        };
        EXPECT_EQ(byFile(signalled), byFile(expected));
        // Only the music volume's chip shows the failure; the other two volumes show none.
        EXPECT_EQ(musicVolume->saveFailure.get(), expected[2].text()) << "the drive's chip";
        EXPECT_EQ(expected[2].text(),
                  "The index of “music” could not be saved to " + audioTable.string() + ": Is a directory");
        EXPECT_EQ(expected[0].text(), "Quorvanta could not save " + order.string() + ": Is a directory");
        EXPECT_FALSE(alphaVolume->saveFailure.get());
        EXPECT_FALSE(shareVolume->saveFailure.get());

        // In the cleared row the blocking folders are removed, so the quit's second writes
        // succeed.
        if (cleared)
            for (const fs::path& file : {order, times, historyFile, audioTable}) fs::remove(file);
        const fs::path toldFile = world.dir.path() / "told.txt";
        std::FILE* told = std::fopen(toldFile.c_str(), "w");
        int status = -1;
        // exit records the status instead of ending the process; status is read right after
        // request() returns.
        ProcessEnd end;
        end.exit = [&](int code) { status = code; };
        QuitSequence quit(model, world.host, world.main, end, told);
        quit.request();
        std::fclose(told);

        std::vector<std::string> lines;
        for (const auto& failure : expected) lines.push_back(failure.text());
        std::sort(lines.begin(), lines.end());
        // While the folders remain, the quit ends with status 1, tells each of the four failures
        // once, and the chip keeps its text.
        if (!cleared) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(sortedLines(toldFile), lines);
            EXPECT_EQ(musicVolume->saveFailure.get(), expected[2].text());
            continue;
        }
        // Once the folders are cleared, the quit's writes succeed: status 0, nothing is told, the
        // chip is cleared, and each file loads again.
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(sortedLines(toldFile).empty());
        EXPECT_FALSE(musicVolume->saveFailure.get()) << "the chip kept a failure the quit's write ended";
        EXPECT_TRUE(GlobalOrder::load(order));
        EXPECT_TRUE(core::ScanTimes::load(times).times.contains(shareVolume->uuid()));
        EXPECT_EQ(core::SearchHistory::load(historyFile).history, std::vector<std::string>{"tone"});
        const auto reloaded = core::VolumeIndex::load(musicVolume->snapshotPath(), {});
        ASSERT_TRUE(reloaded);
        // The audio table is loaded separately from the snapshot, through the snapshot's path.
        reloaded->index->loadAudio(musicVolume->snapshotPath());
        EXPECT_NE(reloaded->index->audio(), nullptr) << "the audio table was not written";
        // Every file the model wrote is the owner's alone.
        for (const auto& [name, mode] : modesIn(world.data()))
            EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << name;
        // Seven entries are expected in the data folder, and each of them must have mode 0600.
        EXPECT_EQ(modesIn(world.data()).size(), 7u) << "three snapshots, the audio table and three side files";
    }
}

// Writes `bytes` at `offset` of the file.
void overwrite(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    // Opening with in|out keeps the existing contents, so only the given bytes are replaced in
    // place.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each row damages a saved snapshot in one way and gives the reason text expected when it is
// reported.
struct UnreadableCase {
    const char* name;
    std::function<void(const std::string& snapshot)> damage;
    std::string reason;
};

TEST(DataFolderFiles, ASnapshotThatCannotBeReadIsToldOnceAndScannedAnew) {
    using namespace index_engine::snapshot;
    const UnreadableCase cases[] = {
        {"garbage", [](const std::string& s) { std::ofstream(s, std::ios::trunc) << std::string(20000, 'x'); },
         "its header is damaged or of another version"},
        {"cut short", [](const std::string& s) { fs::resize_file(s, fs::file_size(s) - 4096); },
         "its header is damaged or of another version"},
        {"an entry's parent out of range",
         [](const std::string& s) {
             // The header is read straight from the snapshot so the parent section's offset can be
             // found; four bytes inside that section are then overwritten.
             SnapshotHeader header{};
             std::ifstream(s, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
             overwrite(s, header.sections[kSecParent].offset + 4, std::string(4, '\x7f'));
         },
         "its entries are damaged"},
        {"a folder",
         [](const std::string& s) {
             fs::remove(s);
             fs::create_directories(s);
         },
         std::strerror(EISDIR)},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        LifeWorld world;
        const FixtureTree tree = world.tree("vol");
        std::string snapshot;
        {
            auto first = world.model({tree.root()});
            first->startScans();
            world.waitWatcher(*first->volumes->at(0));
            snapshot = first->volumes->at(0)->snapshotPath();
        }
        c.damage(snapshot);

        const fs::path toldFile = world.dir.path() / "told.txt";
        std::FILE* told = std::fopen(toldFile.c_str(), "w");
        auto model = world.model({tree.root()});
        // The returned connection must be kept alive for the unreadable snapshot to be reported to
        // the file.
        const auto telling = tellUnreadableSnapshots(*model, told);
        const auto volume = model->volumes->at(0);
        // The damaged snapshot is not loaded, so the volume starts empty.
        EXPECT_FALSE(volume->loaded());
        model->startScans();
        world.waitScanned(*volume);
        std::fclose(told);
        const AppModel::UnreadableSnapshot expected{"vol", snapshot, c.reason};
        // Exactly one line: the unreadable snapshot is told once, with its volume's name, its path
        // and the case's reason.
        EXPECT_EQ(sortedLines(toldFile), std::vector<std::string>{expected.text()});
        EXPECT_EQ(expected.text().find("The index of “vol” could not be read from " + snapshot + ": "), 0u);
        // After the rescan, the index matches a fresh scan of the tree, so nothing from the
        // damaged snapshot remains.
        EXPECT_EQ(core::test::dump(*volume->index()), core::test::freshDump(*volume->index(), {tree.root()}));
    }
}

}  // namespace
}  // namespace quorvanta::app::test
