/*
 * Tests the scan subcommand and the scan routines behind it. Three modes walk a folder: bulk with
 * a worker count, fts, and fm. Each mode is compared with counts from find, and its one
 * tab-separated report line is read with reportFields. Further tests cover a chain deeper than
 * PATH_MAX, roots that cannot be opened, the bulk label, how one fts entry is tallied, and how
 * tellUnreadable prints folders that could not be read. The last tests call scan_bulk, scan_fts
 * and scan_fm directly, once in a child that drops to an unprivileged user to meet closed folders.
 */
#include "quorvanta_cli/ScanModes.h"
#include "quorvanta_cli/Shared.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeepTree.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fts.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::RunOptions;
using quorvanta::test::TempDir;
using test::reportFields;
using test::runCli;

using test::findCount;

// A gen-tree tree plus the awkward kinds: a link to a file, a link to a folder, a FIFO, a hidden
// folder with a file, and an empty folder.
struct Fixture {
    TempDir home;
    // The root lies inside home and carries the gen-tree prefix, so the run in the constructor is
    // accepted.
    fs::path root = home / "QuorvantaTestTreeScan";
    RunOptions options;

    Fixture() {
        options.home = home.path();
        // 120 files give three generated folders, as the summary check confirms; the extra entries
        // below are added on top.
        const auto made = runCli({"gen-tree", root.string(), "--files", "120"}, options);
        EXPECT_EQ(test::summaryWithoutTime(made.out), "gen-tree: 120 files, 3 dirs") << made.err;
        // Links to the first regular file of top0 and to top0/d0; find without -L counts neither
        // as a file or a folder.
        fs::create_symlink(root / "top0" / firstFile(), root / "file-link");
        fs::create_directory_symlink(root / "top0" / "d0", root / "dir-link");
        // The FIFO and the two links make the three "other" entries, secret.txt is the 121st file,
        // and .hidden and empty are two of the five folders.
        EXPECT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
        fs::create_directories(root / ".hidden");
        std::ofstream(root / ".hidden" / "secret.txt") << "x";
        fs::create_directories(root / "empty");
    }

    std::string firstFile() const {
        for (const auto& entry : fs::directory_iterator(root / "top0"))
            if (entry.is_regular_file()) return entry.path().filename().string();
        return {};
    }
};

TEST(CliScan, ModesAgreeWithFind) {
    Fixture tree;
    // -mindepth 1 keeps the root out of the folder count, matching the report, which does not
    // count its starting folder.
    const auto files = findCount(tree.root, {"-type", "f"});
    const auto dirs = findCount(tree.root, {"-mindepth", "1", "-type", "d"});
    const auto other = findCount(tree.root, {"-mindepth", "1", "!", "-type", "d", "!", "-type", "f"});
    ASSERT_EQ(files, 121u);
    ASSERT_EQ(dirs, 5u);
    ASSERT_EQ(other, 3u);

    // Each label names the mode and, for bulk, the worker count, which is 8 without --threads; fm
    // reports links and the FIFO as files, so its files are files + other and its other count is
    // 0.
    const struct {
        std::vector<std::string> options;
        std::string label;
        std::size_t files, dirs, other;
    } cases[] = {
        {{}, "bulk/8", files, dirs, other},
        {{"--threads", "1"}, "bulk/1", files, dirs, other},
        {{"--mode", "FTS"}, "bulk/8", files, dirs, other},  // mode words are case-sensitive
        {{"--mode", "bulk", "--threads", "3"}, "bulk/3", files, dirs, other},
        {{"--mode", "fts"}, "fts", files, dirs, other},
        {{"--mode", "fm"}, "filemanager", files + other, dirs, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"scan", tree.root.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = runCli(args, tree.options);
        ASSERT_EQ(result.status, 0) << c.label << ": " << result.out << result.err;
        // There must be exactly one report line; a second line would mean something else went to
        // standard output.
        ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << c.label << ": " << result.out;
        auto fields = reportFields(result.out);
        EXPECT_EQ(fields["label"], c.label);
        EXPECT_EQ(fields["files"], std::to_string(c.files)) << c.label;
        EXPECT_EQ(fields["dirs"], std::to_string(c.dirs)) << c.label;
        // entries is files + dirs + other, so each kind is counted exactly once.
        EXPECT_EQ(fields["entries"], std::to_string(c.files + c.dirs + c.other)) << c.label;
        EXPECT_EQ(fields["errors"], "0") << c.label;
        EXPECT_EQ(fields["enoent"], "0") << c.label;
        EXPECT_EQ(fields["nested"], "0") << c.label;
        EXPECT_TRUE(fields["rate"].ends_with("/s")) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
    }
}

// The chain of the report that found entries missing: 24 folders with names of 208 bytes, whose
// paths pass PATH_MAX from the twentieth on, a file at its end and a few beside it.
TEST(CliScan, EveryModeAndSearchFindAChainDeeperThanPathMax) {
    TempDir dir;
    const std::string root = (dir / "deep").string();
    fs::create_directories(root);
    // Builds 24 nested folders with 208-byte names and returns the last one; its full path is
    // longer than PATH_MAX, so it cannot be handed whole to path-based system calls.
    const auto end = quorvanta::test::DeepFolder::chain(root, 24, 208);
    ASSERT_GT(end.path().size(), std::size_t{PATH_MAX});
    end.file("leaf.txt", "deep\n");
    end.folder("below").file("a.txt");
    const std::size_t all = findCount(root, {"-mindepth", "1"});
    // The two oracles, find and a walk by descriptors, must agree before either is trusted.
    ASSERT_EQ(all, quorvanta::test::walkByDescriptors(root).size());
    // 24 chain folders, plus leaf.txt, below and below/a.txt.
    ASSERT_EQ(all, 24u + 3);

    for (const char* mode : {"bulk", "fts", "fm"}) {
        const auto result = runCli({"scan", root, "--mode", mode});
        ASSERT_EQ(result.status, 0) << mode << ": " << result.out << result.err;
        auto fields = reportFields(result.out);
        EXPECT_EQ(fields["entries"], std::to_string(all)) << mode;
        EXPECT_EQ(fields["errors"], "0") << mode;
        EXPECT_EQ(result.err, "") << mode;
    }
    // search indexes the --volume root and prints hits; the first line must be leaf.txt with its 5
    // bytes of "deep\n".
    const auto found = runCli({"search", "leaf", "--volume", root});
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out.substr(0, found.out.find('\n') + 1), "-\t5\t" + end.path() + "/leaf.txt\n");
    // The build summary on standard error must show no errors along the deep path.
    EXPECT_NE(found.err.find("(errors 0,"), std::string::npos) << found.err;
}

TEST(CliScan, FoldersThatCannotBeReadAreNamedOneALine) {
    // Keeps the system error texts in English, to match the expected strings.
    const quorvanta::test::LanguageScope english;
    core::UnreadableFolders::List list;
    // The loop case passes FIDX_LOOP_SKIPPED in place of an errno and gets its own wording; the
    // name containing a line feed is printed raw.
    list.folders = {{"/data/closed", EACCES}, {"/data/l/l/l/l/l/l", FIDX_LOOP_SKIPPED}, {"/data/odd\nname", EIO}};
    std::ostringstream err;
    tellUnreadable(err, list);
    EXPECT_EQ(err.str(),
              "quorvanta-cli: cannot read /data/closed: Permission denied\n"
              "quorvanta-cli: cannot read /data/l/l/l/l/l/l: skipped: its path repeats the same folder names, as a "
              "loop would\n"
              "quorvanta-cli: cannot read /data/odd\nname: Input/output error\n");
    // A nonzero more adds one closing line with the count.
    list.more = 3;
    err.str("");
    tellUnreadable(err, list);
    EXPECT_TRUE(err.str().ends_with("quorvanta-cli: 3 more could not be read\n")) << err.str();
    err.str("");
    // An empty list prints nothing at all.
    tellUnreadable(err, {});
    EXPECT_EQ(err.str(), "");
}

TEST(CliScan, StartingPoints) {
    TempDir dir;
    const auto file = dir.write("one.txt", "12345");
    const std::string missing = (dir / "missing").string();
    // The lines of a root that cannot be opened: the old one on standard output, the reason on
    // standard error.
    const auto cannotOpen = [](const std::string& path, const char* reason) {
        return std::pair<std::string, std::string>{"cannot open " + path + "\n",
                                                   "quorvanta-cli: cannot open " + path + ": " + reason + "\n"};
    };
    // fts accepts a file as its root and counts it as one file, while bulk and fm refuse a file
    // with "Not a directory"; a folder holding one file gives 1 file, 1 entry and 0 dirs, since
    // the root is not counted; an empty path fails like a missing one.
    const struct {
        std::vector<std::string> args;
        std::pair<std::string, std::string> failure;  // the whole output and error of a failing run
        std::string files, entries;
        int status;
    } cases[] = {
        {{"scan", file.string(), "--mode", "fts"}, {}, "1", "1", 0},
        {{"scan", dir.path().string(), "--mode", "fts"}, {}, "1", "1", 0},
        {{"scan", missing, "--mode", "fts"}, cannotOpen(missing, "No such file or directory"), "", "", 1},
        {{"scan", missing}, cannotOpen(missing, "No such file or directory"), "", "", 1},
        {{"scan", file.string()}, cannotOpen(file.string(), "Not a directory"), "", "", 1},
        {{"scan", dir.path().string()}, {}, "1", "1", 0},
        {{"scan", "", "--mode", "fts"}, cannotOpen("", "No such file or directory"), "", "", 1},
        {{"scan", missing, "--mode", "fm"}, cannotOpen(missing, "No such file or directory"), "", "", 1},
        {{"scan", file.string(), "--mode", "fm"}, cannotOpen(file.string(), "Not a directory"), "", "", 1},
    };
    for (const auto& c : cases) {
        const auto result = runCli(c.args);
        const auto what = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.status, c.status) << what << ": " << result.out << result.err;
        // On success the output is compared with itself, so only the report fields below check it.
        EXPECT_EQ(result.out, c.status != 0 ? c.failure.first : result.out) << what;
        EXPECT_EQ(result.err, c.failure.second) << what;
        // A failing run has no report line to read.
        if (c.status != 0) continue;
        auto fields = reportFields(result.out);
        EXPECT_EQ(fields["files"], c.files) << what;
        EXPECT_EQ(fields["entries"], c.entries) << what;
        EXPECT_EQ(fields["dirs"], "0") << what;
    }
}

TEST(CliScan, BulkLabelsShowTheThreadCountAsRead) {
    TempDir dir;
    dir.write("a/b.txt", "b");
    const struct {
        // The label repeats the --threads value as parsed, so "+2" reads as 2, and a value past 32
        // bits is kept whole in the label even though the worker count is bounded.
        std::string threads, label;
    } cases[] = {
        {"0", "bulk/0"},                      // one worker
        {"1000", "bulk/1000"},                // 256 workers
        {"99999999999", "bulk/99999999999"},  // beyond 32 bits: bounded, not cut
        {"+2", "bulk/2"},
    };
    for (const auto& c : cases) {
        const auto result = runCli({"scan", dir.path().string(), "--threads", c.threads});
        ASSERT_EQ(result.status, 0) << c.threads << ": " << result.out << result.err;
        auto fields = reportFields(result.out);
        EXPECT_EQ(fields["label"], c.label);
        // a and a/b.txt: two entries, whatever the worker count.
        EXPECT_EQ(fields["entries"], "2") << c.threads;
    }
}

TEST(CliScan, FtsEntryKinds) {
    const struct {
        int info, errorNumber, level;
        FtsTally tally;
    } cases[] = {
        {FTS_D, 0, 0, FtsTally::nothing},  // the starting folder is not counted
        {FTS_D, 0, 1, FtsTally::dir},
        {FTS_D, 0, 5, FtsTally::dir},
        {FTS_DP, 0, 1, FtsTally::nothing},
        {FTS_DP, 0, 0, FtsTally::nothing},
        {FTS_DP, EACCES, 1, FtsTally::error},  // readable, not searchable: its entries unread
        {FTS_DP, EACCES, 0, FtsTally::error},
        {FTS_DP, ENOENT, 2, FtsTally::enoent},
        {FTS_F, 0, 0, FtsTally::file},
        {FTS_F, 0, 3, FtsTally::file},
        {FTS_SL, 0, 1, FtsTally::other},
        {FTS_SL, 0, 0, FtsTally::other},
        {FTS_SLNONE, 0, 1, FtsTally::other},
        {FTS_DC, 0, 2, FtsTally::other},
        {FTS_DEFAULT, 0, 1, FtsTally::other},
        {FTS_DNR, EACCES, 1, FtsTally::error},
        {FTS_DNR, ENOENT, 1, FtsTally::enoent},  // vanished during the walk
        {FTS_ERR, EIO, 2, FtsTally::error},
        {FTS_ERR, ENOENT, 2, FtsTally::enoent},
        {FTS_NS, ENOENT, 1, FtsTally::enoent},
        {FTS_NS, ELOOP, 1, FtsTally::error},
        {FTS_NS, ENOENT, 0, FtsTally::cannotOpen},  // glibc hands back a missing root this way
        {FTS_DNR, EACCES, 0, FtsTally::cannotOpen},
        {FTS_ERR, EIO, 0, FtsTally::cannotOpen},
    };
    // ftsTally maps fts_info, errno and level to one counter: at level 0 an error means the root
    // could not be opened, and below the root ENOENT counts as vanished rather than as an error.
    for (const auto& c : cases)
        EXPECT_EQ(ftsTally(c.info, c.errorNumber, c.level), c.tally)
            << "info " << c.info << ", errno " << c.errorNumber << ", level " << c.level;
}

TEST(CliScan, ModeWordsAndRootsInProcess) {
    TempDir dir;
    // c.txt and the empty .d are two files, a and a/b are two folders, and the only bytes are the
    // 3 of c.txt.
    dir.write("a/b/c.txt", "abc");
    dir.write("a/.d", "");
    scan_stats fts{}, fm{};
    core::UnreadableFolders unreadable;
    // fts and fm get a trailing slash, which must not change the counts.
    ASSERT_EQ(scan_fts(dir.path().string() + "/", fts, unreadable), 0);
    ASSERT_EQ(scan_fm(dir.path().string() + "/", fm, unreadable), 0);
    EXPECT_EQ(fts.files, 2u);
    EXPECT_EQ(fts.dirs, 2u);
    EXPECT_EQ(fts.bytes, 3u);
    EXPECT_EQ(fm.files, 2u);
    EXPECT_EQ(fm.dirs, 2u);
    EXPECT_EQ(fm.bytes, 3u);

    scan_stats bulk{};
    // bulk gets the root without a slash and 8 workers.
    ASSERT_EQ(scan_bulk(dir.path().string(), 8, bulk, unreadable), 0);
    EXPECT_EQ(bulk.files, 2u);
    EXPECT_EQ(bulk.dirs, 2u);
    EXPECT_EQ(bulk.bytes, 3u);

    scan_stats untouched{};
    untouched.files = 42;
    // A missing root returns its errno instead of 0.
    EXPECT_EQ(scan_fts((dir / "none").string(), untouched, unreadable), ENOENT);
    EXPECT_EQ(scan_fm((dir / "none").string(), untouched, unreadable), ENOENT);
    EXPECT_EQ(untouched.files, 42u) << "a root that cannot be opened leaves the record alone";
    EXPECT_TRUE(unreadable.list().empty()) << "nothing could not be read";
}

// The folders named as unreadable, with their reasons: "<path> <errno>" each, "," between.
std::string namedFolders(const core::UnreadableFolders& unreadable) {
    std::string out;
    for (const core::UnreadableFolder& f : unreadable.list().folders)
        out += (out.empty() ? "" : ",") + f.path + " " + std::to_string(f.error);
    return out;
}

// Scans "." with bulk, fts and fm as an unprivileged user in a child process, the working folder set to
// root before privileges are dropped (so the folders above root need not be open to that user).
// Answers "<result> <files> <dirs> <errors> <enoent> <named folders>" per mode, fm without enoent,
// "|" between.
std::string scanAsNobody(const fs::path& root) {
    const auto child = quorvanta::test::runInChild([&]() -> std::string {
        // setgid comes before setuid, because after giving up the user id the process could no
        // longer change its group.
        if (chdir(root.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return "cannot drop privileges";
        scan_stats bulk{}, fts{}, fm{};
        core::UnreadableFolders bulkNamed, ftsNamed, fmNamed;
        // Each mode gets its own stats and list, so one mode's findings cannot mix into another's.
        const int bulkResult = scan_bulk(".", 2, bulk, bulkNamed);
        const int ftsResult = scan_fts(".", fts, ftsNamed);
        const int fmResult = scan_fm(".", fm, fmNamed);
        std::ostringstream text;
        text << bulkResult << ' ' << bulk.files << ' ' << bulk.dirs << ' ' << bulk.errors << ' ' << bulk.enoent << ' '
             << namedFolders(bulkNamed) << " | " << ftsResult << ' ' << fts.files << ' ' << fts.dirs << ' '
             << fts.errors << ' ' << fts.enoent << ' ' << namedFolders(ftsNamed) << " | " << fmResult << ' ' << fm.files
             << ' ' << fm.dirs << ' ' << fm.errors << ' ' << namedFolders(fmNamed);
        return text.str();
    });
    // A failed child yields a string that matches none of the expected answers.
    return child.succeeded ? child.output : "child failed: " + child.output;
}

TEST(CliScan, UnreadableFoldersAreCountedAndSkipped) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    TempDir dir;
    dir.write("a/file.txt", "1234");
    dir.write("a/b/.keep", "");
    dir.write("locked/hidden.txt", "x");
    dir.write("listonly/c.txt", "x");
    // The test folder stays readable and searchable by others, so the unprivileged child can list
    // it and enter its open subfolders.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // locked allows no access at all; listonly lets others read it but not search it.
    fs::permissions(dir / "locked", fs::perms::none);
    fs::permissions(dir / "listonly", fs::perms::owner_all | fs::perms::others_read);
    const auto scan = scanAsNobody(dir.path());
    // Permissions are restored right after the scan, so the tree can still be removed even if an
    // expectation fails.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    fs::permissions(dir / "listonly", fs::perms::owner_all);
    // listonly can be listed but not entered: the engine keeps its file without size and times, fts
    // lists nothing of it, the file manager's walk counts its file and no error.
    EXPECT_EQ(scan, "0 3 4 2 0 ./listonly 13,./locked 13 | 0 2 4 2 0 ./listonly 13,./locked 13 | 0 3 4 1 ./locked 13")
        << "bulk | fts | fm";

    // With no access to the root, every mode fails at once.
    fs::permissions(dir.path(), fs::perms::none);
    const auto unreadableRoot = scanAsNobody(dir.path());
    fs::permissions(dir.path(), fs::perms::owner_all);
    // Each mode returns the same number it recorded for the named folders above, with zero counts
    // and no names; fm has no enoent field, so it shows one value fewer.
    EXPECT_EQ(unreadableRoot, "13 0 0 0 0  | 13 0 0 0 0  | 13 0 0 0 ") << "an unreadable root cannot be walked";
}

}  // namespace
}  // namespace quorvanta::cli
