// quorvanta-headless in its serving mode, run as a user runs it (no display, a private home, the
// settings file written first) and asked from outside with quorvanta-cli: what it serves, and
// that a termination signal ends it with its snapshots saved.
#include "QuorvantaApp/model/search/GlobalOrder.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "tests/QuorvantaApp/model/entry/EntryTestSupport.h"
#include "tests/support/AppRun.h"
#include "tests/support/DeepTree.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#if defined(QUORVANTA_HEADLESS_PATH) && defined(QUORVANTA_CLI_PATH)

namespace quorvanta::app::test {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::findCount;
using quorvanta::test::pollFor;
using quorvanta::test::RunOptions;
using quorvanta::test::RunResult;
using quorvanta::test::TempDir;

const fs::path kCli = QUORVANTA_CLI_PATH;
const std::string kWord = "quillwort";

// Roots alpha and beta; the word in two text files of alpha/docs, in one of alpha outside it and
// in one of beta.
struct Trees {
    Trees() {
        dir.write("alpha/docs/one.txt", "first " + kWord + " note\n");
        dir.write("alpha/docs/two.txt", kWord + " again\n");
        dir.write("alpha/docs/plain.txt", "nothing here\n");
        dir.write("alpha/outside.txt", kWord + "\n");
        dir.write("alpha/sub/deep/x.bin", "x");
        dir.write("beta/b.txt", kWord + "\n");
        dir.write("beta/c/d.txt", "d");
    }
    std::string alpha() const { return fs::canonical(dir / "alpha").string(); }
    std::string beta() const { return fs::canonical(dir / "beta").string(); }

    TempDir dir;
};

// A run of the serving binary in a private home whose settings file holds `settings`, without a
// display.
class Serving : public quorvanta::test::AppRun {
public:
    Serving(const nlohmann::json& settings, const std::vector<std::string>& args, RunOptions options = {})
        : AppRun(kHeadless, kCli, settings, args, withoutDisplay(std::move(options))) {}

private:
    static RunOptions withoutDisplay(RunOptions options) {
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        return options;
    }
};

// Each root's snapshot loads and holds as many entries as `find` lists.
void expectSnapshotsOf(const Serving& serving, const std::vector<std::string>& roots) {
    const auto snapshots = serving.snapshots();
    for (const std::string& root : roots) {
        ASSERT_TRUE(snapshots.contains(root)) << root;
        const auto loaded = core::VolumeIndex::load(snapshots.at(root).string(), {});
        ASSERT_TRUE(loaded) << root;
        EXPECT_EQ(static_cast<std::int64_t>(loaded->index->liveCount()), findCount(root)) << root;
    }
}

// What the quit leaves in the data folder: the snapshots, the global order, the content index and
// the instance lock, which stays (the lock lives on the open file); the sockets are gone. Each file
// is the owner's alone. The content index's own mode is left to its checks.
void expectDataFolderAfterTheQuit(const Serving& serving) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(serving.data())) {
        const std::string name = entry.path().filename().string();
        names.insert(name);
        if (name.starts_with("content.sqlite")) continue;
        EXPECT_EQ(entry.symlink_status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
    }
    EXPECT_TRUE(names.contains("app.lock"));
    EXPECT_TRUE(names.contains("global.ord"));
    EXPECT_FALSE(names.contains("app.activate")) << "the activation socket outlived the quit";
    EXPECT_FALSE(names.contains("api.sock"));
}

nlohmann::json servingSettings(const Trees& trees) {
    return {{"localAPI", true}, {"contentFolders", {trees.alpha() + "/docs"}}};
}

TEST(ServingBinary, ServesTheLiveIndexWithContentSearchAndSavesOnSIGTERM) {
    Trees trees;
    Serving serving(servingSettings(trees), {"--root", trees.alpha(), "--root", trees.beta()});
    const std::map<std::string, std::int64_t> expected{{trees.alpha(), findCount(trees.alpha())},
                                                       {trees.beta(), findCount(trees.beta())}};
    ASSERT_TRUE(pollFor([&] { return serving.scannedVolumes() == expected; })) << "status never listed both scanned";

    std::vector<std::string> found;
    ASSERT_TRUE(pollFor([&] {
        found.clear();
        const auto reply = serving.api({"search", "content:" + kWord});
        if (reply)
            for (const auto& row : (*reply)["results"]) found.push_back(row["path"].get<std::string>());
        std::sort(found.begin(), found.end());
        return found.size() >= 2;
    }));
    EXPECT_EQ(found, (std::vector<std::string>{trees.alpha() + "/docs/one.txt", trees.alpha() + "/docs/two.txt"}));

    // A file added after the first save reaches the snapshot the quit writes.
    ASSERT_TRUE(pollFor([&] { return serving.snapshots().size() == 2; }));
    trees.dir.write("alpha/late.txt", "late");
    ASSERT_TRUE(pollFor([&] {
        auto volumes = serving.scannedVolumes();
        return volumes[trees.alpha()] == findCount(trees.alpha());
    })) << "the watcher never reported the new file";

    ASSERT_TRUE(pollFor([&] { return fs::exists(serving.data() / "global.ord"); })) << "no global order was saved";
    // One made just before the signal too: the quit drains the events still on their way.
    trees.dir.write("alpha/last.txt", "last");
    EXPECT_EQ(serving.endWith(SIGTERM), 0);
    EXPECT_FALSE(serving.socketExists());
    expectSnapshotsOf(serving, {trees.alpha(), trees.beta()});
    expectDataFolderAfterTheQuit(serving);
}

// Whether the process holds a lease on the file (its line in /proc/locks: "LEASE ... <pid> <dev>:<inode>").
bool holdsLease(pid_t pid, const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    const std::string locks = quorvanta::test::readFile("/proc/locks");
    const std::string owner = " " + std::to_string(pid) + " ";
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::size_t from = 0;
    for (std::size_t end; (end = locks.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = locks.substr(from, end - from);
        if (line.find("LEASE") != std::string::npos && line.find(owner) != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    }
    return false;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A restore by cp or tar while it serves: one drive's snapshot shortened to nothing, the global
// order overwritten with other bytes of its length. It goes on serving what it had, told once for
// each file, and the quit writes both whole again.
TEST(ServingBinary, DataFilesChangedByAnotherProgramAreKeptToldOnceAndWrittenAgain) {
    Trees trees;
    TempDir home;
    RunOptions options;
    options.home = home.path();
    options.errorFile = home / "stderr.txt";
    Serving serving(servingSettings(trees), {"--root", trees.alpha(), "--root", trees.beta()}, options);
    const fs::path order = serving.data() / "global.ord";
    std::map<std::string, fs::path> snapshots;
    ASSERT_TRUE(pollFor([&] {
        snapshots = serving.snapshots();
        return snapshots.size() == 2 && holdsLease(serving.pid(), snapshots[trees.alpha()]) &&
               holdsLease(serving.pid(), order);
    })) << "the snapshots and the global order were never saved and mapped";

    // truncate(1) does not wait for the lease: its first open fails (EAGAIN) and starts the break.
    ASSERT_TRUE(pollFor([&] {
        return quorvanta::test::runProgram("/usr/bin/truncate", {"-s", "0", snapshots[trees.alpha()].string()})
                   .status == 0;
    }));
    const fs::path other = trees.dir.write("other.ord", std::string(fs::file_size(order), '\x5a'));
    const RunResult copied = quorvanta::test::runProgram("/usr/bin/cp", {other.string(), order.string()});
    ASSERT_EQ(copied.status, 0) << copied.err;

    // Searches answer from what it had, and a file removed since is gone from them.
    fs::remove(trees.dir / "alpha/docs/two.txt");
    std::vector<std::string> found;
    ASSERT_TRUE(pollFor([&] {
        found.clear();
        if (const auto reply = serving.api({"search", ".txt"}))
            for (const auto& row : (*reply)["results"]) found.push_back(row["path"].get<std::string>());
        std::sort(found.begin(), found.end());
        return found.size() == 5;
    })) << "the removed file is still found, or others are missing";
    EXPECT_EQ(found, (std::vector<std::string>{trees.alpha() + "/docs/one.txt", trees.alpha() + "/docs/plain.txt",
                                               trees.alpha() + "/outside.txt", trees.beta() + "/b.txt",
                                               trees.beta() + "/c/d.txt"}));
    const std::string volumeLine = "(" + snapshots[trees.alpha()].string() + ") was changed by another program";
    const std::string orderLine = order.string() + " was changed by another program";
    ASSERT_TRUE(pollFor([&] {
        const std::string told = quorvanta::test::readFile(home / "stderr.txt");
        return told.find(volumeLine) != std::string::npos && told.find(orderLine) != std::string::npos;
    })) << quorvanta::test::readFile(home / "stderr.txt");

    EXPECT_EQ(serving.endWith(SIGTERM), 0) << "it did not end as asked (a signal ends it with 128 + its number)";
    const std::string told = quorvanta::test::readFile(home / "stderr.txt");
    EXPECT_EQ(occurrences(told, volumeLine), 1u) << told;
    EXPECT_EQ(occurrences(told, orderLine), 1u) << told;
    expectSnapshotsOf(serving, {trees.alpha(), trees.beta()});
    EXPECT_NE(quorvanta::test::readFile(order), quorvanta::test::readFile(other)) << "the global order was not written again";
    EXPECT_TRUE(GlobalOrder::load(order)) << "the global order written again does not load";
}

TEST(ServingBinary, SIGINTAndSIGHUPEndItTheSameWay) {
    for (const int signal : {SIGINT, SIGHUP}) {
        Trees trees;
        Serving serving(servingSettings(trees), {"--root", trees.alpha(), "--root", trees.beta()});
        ASSERT_TRUE(pollFor([&] { return serving.scannedVolumes().size() == 2; })) << strsignal(signal);
        EXPECT_EQ(serving.endWith(signal), 0) << strsignal(signal);
        EXPECT_FALSE(serving.socketExists()) << strsignal(signal);
        expectSnapshotsOf(serving, {trees.alpha(), trees.beta()});
    }
}

TEST(ServingBinary, WithoutTheSwitchNoSocketAppears) {
    Trees trees;
    Serving serving({{"localAPI", false}}, {"--root", trees.alpha(), "--root", trees.beta()});
    // Both first saves are written: the launch, which would have started the server, is long past.
    ASSERT_TRUE(pollFor([&] { return serving.snapshots().size() == 2; }));
    EXPECT_FALSE(serving.socketExists());
    EXPECT_EQ(serving.endWith(SIGTERM), 0);
    expectSnapshotsOf(serving, {trees.alpha(), trees.beta()});
}

// A file of someone else's at the socket's path: the server does not start and the program says
// why on standard error, with the text the settings section shows, and goes on indexing; the
// file is left as it was.
TEST(ServingBinary, ALocalAPIThatCannotStartIsToldOnStandardError) {
    Trees trees;
    TempDir home;
    const fs::path socket = home / ".local/share/Quorvanta/api.sock";
    fs::create_directories(socket.parent_path());
    fs::permissions(socket.parent_path(), fs::perms::owner_all);
    home.write(".local/share/Quorvanta/api.sock", "not a socket\n");
    RunOptions options;
    options.home = home.path();
    options.errorFile = home / "stderr.txt";
    Serving serving({{"localAPI", true}}, {"--root", trees.alpha()}, options);
    const std::string told = "The Local API could not be started: " + socket.string() +
                             " exists and is not this user’s socket; remove it or move it away\n";
    ASSERT_TRUE(pollFor([&] { return quorvanta::test::readFile(home / "stderr.txt").find(told) != std::string::npos; }))
        << quorvanta::test::readFile(home / "stderr.txt");
    ASSERT_TRUE(pollFor([&] { return serving.snapshots().size() == 1; })) << "the root was never indexed";
    EXPECT_EQ(serving.endWith(SIGTERM), 0);
    EXPECT_EQ(quorvanta::test::readFile(socket), "not a socket\n");
}

// The chain of the report that found entries missing: 24 folders with names of 208 bytes, whose
// paths pass PATH_MAX from the twentieth on. It is served whole, and a file made down there later
// is seen by the watcher.
TEST(ServingBinary, ServesAChainDeeperThanPathMaxAndKeepsItCurrent) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string() + "/deep";
    fs::create_directories(root);
    const auto end = quorvanta::test::DeepFolder::chain(root, 24, 208);
    end.file("leaf.txt", "deep\n");
    const auto all = static_cast<std::int64_t>(1 + quorvanta::test::walkByDescriptors(root).size());
    Serving serving({{"localAPI", true}}, {"--root", root});
    const std::map<std::string, std::int64_t> whole{{root, all}};
    ASSERT_TRUE(pollFor([&] { return serving.scannedVolumes() == whole; })) << "never served the whole chain";

    ASSERT_TRUE(pollFor([&] { return serving.snapshots().size() == 1; }));  // the watcher runs from here
    end.file("later.txt");
    ASSERT_TRUE(pollFor([&] { return serving.scannedVolumes()[root] == all + 1; })) << "the new file was never seen";
    const auto reply = serving.api({"search", "later"});
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["results"].size(), 1u) << reply->dump();
    EXPECT_EQ((*reply)["results"][0]["path"].get<std::string>(), end.path() + "/later.txt");
    EXPECT_EQ(serving.endWith(SIGTERM), 0);
}

// A settings value it cannot use: one line on standard error names the file and the value, the
// Local API stays off, and the file stays as the user wrote it.
TEST(ServingBinary, ASettingsFileItCannotReadInFullIsToldOnceOnStandardError) {
    Trees trees;
    TempDir home;
    RunOptions options;
    options.home = home.path();
    options.errorFile = home / "stderr.txt";
    Serving serving({{"localAPI", "yes"}}, {"--root", trees.alpha()}, options);
    const fs::path settings = home / ".config/Quorvanta/settings.json";
    ASSERT_TRUE(pollFor([&] { return serving.snapshots().size() == 1; })) << "the root was never indexed";
    EXPECT_FALSE(serving.socketExists());
    EXPECT_EQ(serving.endWith(SIGTERM), 0);
    EXPECT_EQ(quorvanta::test::readFile(home / "stderr.txt"),
              "The settings file " + settings.string() +
                  " could not be read: the value of “localAPI” is not true or false. Quorvanta uses the default "
                  "settings for what it could not read.\n");
    EXPECT_EQ(quorvanta::test::readFile(settings), R"({"localAPI":"yes"})");
}

TEST(ServingBinary, WithoutRootsOrConfiguredSourcesItServesAndScansNothing) {
    Serving serving({{"localAPI", true}}, {});
    std::optional<nlohmann::json> status;
    ASSERT_TRUE(pollFor([&] { return (status = serving.api({"status"})).has_value(); }));
    EXPECT_TRUE((*status)["volumes"].empty()) << status->dump();
    EXPECT_EQ(serving.endWith(SIGTERM), 0);
    EXPECT_FALSE(serving.socketExists());
    EXPECT_TRUE(serving.snapshots().empty());
}

}  // namespace
}  // namespace quorvanta::app::test

#endif
