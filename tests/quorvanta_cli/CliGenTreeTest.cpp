/*
 * Runs the built tool's gen-tree subcommand as a child process with a temporary home, and ends
 * with the in-process target check genTreeTarget. Homes gives each test a home plus a sibling
 * folder that must stay untouched. listing snapshots the kind, size and nanosecond mtime of every
 * path, so a test can show that a run changed nothing. countTree counts real files and folders
 * without following links. The tests cover refused targets, where accepted trees land, the folder
 * shape for a file count, file names, a rerun over an existing tree, and planted FIFOs and links.
 */
#include "quorvanta_cli/GenTreeCommand.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::RunOptions;
using quorvanta::test::TempDir;
using test::runCli;
using test::summaryWithoutTime;

// The exact standard output of every refused target; the refusal test also expects exit status 2
// and nothing on standard error.
const std::string kRefusal = "refusing: gen-tree only writes to ~/QuorvantaTestTree*\n";
// Every extension a generated name may carry; the trap test plants a FIFO and a link under each,
// so whichever extension a name gets, it collides with a trap.
constexpr std::array kExtensions{"mp3", "flac", "wav", "aiff", "jpg", "txt", "pdf", "mov", "zip", "swift"};

// Every path below a folder (links not followed) with its kind, size and modification time.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // symlink_status makes a dangling link at the root count as present; a missing root gives an
    // empty map, which still compares equal between two snapshots.
    if (!fs::exists(fs::symlink_status(root))) return entries;
    // The iterator is built without follow_directory_symlink, so a link to the outside folder is
    // one entry and is never entered.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        // lstat rather than stat, so a link's own mode, size and time are recorded; its target is
        // covered by the outside folder's own snapshot.
        lstat(it->path().c_str(), &st);
        // The mtime is folded into one nanosecond count, so 5 s and 7 ns give 5000000007 and a
        // rewrite within the same second still changes the entry.
        entries[fs::relative(it->path(), root).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000ll);
    }
    return entries;
}

struct Counts {
    std::size_t files = 0, dirs = 0;
};
Counts countTree(const fs::path& root) {
    Counts counts;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Links are skipped first because is_directory and is_regular_file follow them: a link to
        // the outside folder would otherwise count as a directory.
        if (entry.is_symlink()) continue;
        if (entry.is_directory())
            ++counts.dirs;
        else if (entry.is_regular_file())
            ++counts.files;
    }
    return counts;
}

// One home folder for a test, and a folder beside it that gen-tree must never touch.
struct Homes {
    TempDir home;
    TempDir outside;
    RunOptions options;
    // The tool's "~" must expand to this temporary folder, as every case below expects.
    Homes() { options.home = home.path(); }

    // The file count is passed as text, unchanged, to --files.
    quorvanta::test::RunResult gen(const std::string& path, const std::string& files) const {
        return runCli({"gen-tree", path, "--files", files}, options);
    }
};

TEST(CliGenTree, RefusesEverythingButATestTreeInHome) {
    Homes homes;
    // x exists so that "~/x/../.." climbs through a real folder and lands beside home.
    fs::create_directories(homes.home / "x");
    // "link" points outside, so any target reached through it would be written there.
    fs::create_directory_symlink(homes.outside.path(), homes.home / "link");
    fs::create_directory_symlink(homes.outside.path(), homes.home / "QuorvantaTestTreeLinked");
    // Where "~/x/../../QuorvantaTestTreeA" would land; its state is recorded before the runs
    // rather than assumed absent.
    const auto parentOfHome = homes.home.path().parent_path();
    const std::string home = homes.home.path().string();
    // Each case breaks the ~/QuorvantaTestTree* rule in a different way: home itself, a name
    // without the prefix, a path outside home, a ".." that leaves home, a link out of home, a
    // relative path, or "~" with no slash after it.
    const std::string cases[] = {
        "~",
        "~/",
        home,
        home + "/",
        (homes.outside / "QuorvantaTestTreeX").string(),
        "~/Documents",
        "~/QuorvantaTestTree/..",
        "~/x/../../QuorvantaTestTreeA",  // ".." over an existing folder leaves home
        "~/link/QuorvantaTestTreeB",     // a link leads out of home
        "~/QuorvantaTestTreeLinked",     // the root itself is a link out of home
        "~/link/sub/QuorvantaTestTreeC",
        "QuorvantaTestTreeRelative",
        "/media/QuorvantaTestTree",
        "/mnt/QuorvantaTestTree",
        "~QuorvantaTestTree",
    };
    const auto homeBefore = listing(homes.home.path());
    const auto outsideBefore = listing(homes.outside.path());
    const auto besideHomeBefore = fs::exists(parentOfHome / "QuorvantaTestTreeA");
    for (const auto& path : cases) {
        // Sixty files would fill two folders if a refused case were written anyway.
        const auto result = homes.gen(path, "60");
        EXPECT_EQ(result.out, kRefusal) << path;
        EXPECT_EQ(result.status, 2) << path;
        EXPECT_EQ(result.err, "") << path;
    }
    // The snapshots were taken after x and the links were made, so only what the refused runs did
    // can differ.
    EXPECT_EQ(listing(homes.home.path()), homeBefore) << "a refusal created something in home";
    EXPECT_EQ(listing(homes.outside.path()), outsideBefore) << "a refusal wrote outside home";
    EXPECT_EQ(fs::exists(parentOfHome / "QuorvantaTestTreeA"), besideHomeBefore);
    EXPECT_FALSE(fs::exists("/media/QuorvantaTestTree"));
}

TEST(CliGenTree, AcceptsTestTreesBelowHome) {
    Homes homes;
    // real and inner-link form a link that stays inside home; a target through it must be accepted
    // and land under real.
    fs::create_directories(homes.home / "real");
    fs::create_directory_symlink(homes.home / "real", homes.home / "inner-link");
    // The paths and where each tree is expected: "sub" does not exist beforehand and is created,
    // "/./" and the trailing slash are normalized away, and the link case lands under real.
    const struct {
        std::string path;
        fs::path created;
    } cases[] = {
        {"~/QuorvantaTestTreeA", homes.home / "QuorvantaTestTreeA"},
        {"~/sub/QuorvantaTestTree-2", homes.home / "sub/QuorvantaTestTree-2"},
        {homes.home.path().string() + "/./QuorvantaTestTreeB/", homes.home / "QuorvantaTestTreeB"},
        {"~/inner-link/QuorvantaTestTreeC", homes.home / "real/QuorvantaTestTreeC"},  // a link within home
    };
    for (const auto& c : cases) {
        // Three files fit in one top folder, hence "1 dirs"; countTree counts only regular files,
        // so the created root must hold exactly three.
        const auto result = homes.gen(c.path, "3");
        EXPECT_EQ(result.status, 0) << c.path << ": " << result.out;
        EXPECT_EQ(summaryWithoutTime(result.out), "gen-tree: 3 files, 1 dirs") << c.path;
        EXPECT_EQ(countTree(c.created).files, 3u) << c.path;
    }
    // No accepted run may write into the sibling folder.
    EXPECT_TRUE(fs::is_empty(homes.outside.path()));
}

TEST(CliGenTree, ShapeOfTheTree) {
    // Worked numbers, consistent with 50 files per folder: 50 files make one top folder, 51 need a
    // second folder for the last file, and 351 = 7 × 50 + 1 fill top0 and six nested d0 folders,
    // with the last file in a d1 beside the deepest d0; that is eight folders, and no top1.
    const struct {
        std::string files;
        std::string summary;
        std::size_t onDiskFiles, onDiskDirs;
    } cases[] = {
        {"0", "gen-tree: 0 files, 0 dirs", 0, 0},
        {"50", "gen-tree: 50 files, 1 dirs", 50, 1},
        {"51", "gen-tree: 51 files, 2 dirs", 51, 2},
        {"351", "gen-tree: 351 files, 8 dirs", 351, 8},
    };
    for (const auto& c : cases) {
        Homes homes;
        // A fresh Homes for each case, so one case's counts never include another's tree.
        const auto root = homes.home / "QuorvantaTestTree";
        const auto result = homes.gen("~/QuorvantaTestTree", c.files);
        EXPECT_EQ(result.status, 0) << c.files;
        EXPECT_EQ(summaryWithoutTime(result.out), c.summary) << c.files;
        // ASSERT, so countTree never iterates a missing root, which would throw.
        ASSERT_TRUE(fs::is_directory(root)) << "the root is created even for no files";
        const auto counts = countTree(root);
        EXPECT_EQ(counts.files, c.onDiskFiles) << c.files;
        EXPECT_EQ(counts.dirs, c.onDiskDirs) << c.files;
    }

    Homes homes;
    const auto root = homes.home / "QuorvantaTestTree";
    ASSERT_EQ(summaryWithoutTime(homes.gen("~/QuorvantaTestTree", "351").out), "gen-tree: 351 files, 8 dirs");
    // Seven nested levels below the root: top0, then six d0.
    const auto deepest = root / "top0/d0/d0/d0/d0/d0/d0";
    EXPECT_EQ(countTree(deepest).files, 50u) << "depth 6 holds files";
    EXPECT_EQ(countTree(deepest).dirs, 0u) << "depth 6 holds no subfolder";
    EXPECT_EQ(countTree(root / "top0/d0/d0/d0/d0/d0/d1").files, 1u);
    EXPECT_FALSE(fs::exists(root / "top1"));

    // The deepest folder closes the scan's loop guard: a scan leaves it out and says so.
    const auto scanned = runCli({"scan", root.string()});
    // The skipped folder is not an error of the run: status 0, nested=1 in the report, and one
    // line naming it on standard error.
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("\tnested=1\n"), std::string::npos) << scanned.out;
    EXPECT_EQ(scanned.err, "quorvanta-cli: cannot read " + deepest.string() +
                               ": skipped: its path repeats the same folder names, as a loop would\n");
}

TEST(CliGenTree, FileNames) {
    Homes homes;
    const auto root = homes.home / "QuorvantaTestTreeNames";
    ASSERT_EQ(summaryWithoutTime(homes.gen("~/QuorvantaTestTreeNames", "998").out), "gen-tree: 998 files, 20 dirs");
    // Names have the form "track_<n>_<m> remix.<ext>", with a space before "remix", and only the
    // listed extensions are allowed.
    const std::regex name("track_([0-9]+)_([0-9]+) remix\\.(mp3|flac|wav|aiff|jpg|txt|pdf|mov|zip|swift)");
    // wrapped counts files named track_47_0 and firsts those named track_0_0; each name must
    // appear exactly once.
    std::size_t wrapped = 0, firsts = 0;
    std::set<std::string> extensions;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto file = entry.path().filename().string();
        std::smatch match;
        // ASSERT stops at the first bad name, before match is read.
        ASSERT_TRUE(std::regex_match(file, match, name)) << file;
        extensions.insert(match[3]);
        // Generated files are empty and writable by their owner.
        EXPECT_EQ(fs::file_size(entry.path()), 0u) << file;
        EXPECT_EQ(entry.status().permissions() & fs::perms::owner_write, fs::perms::owner_write);
        if (file.starts_with("track_47_0 remix.")) ++wrapped;
        if (file.starts_with("track_0_0 remix.")) ++firsts;
    }
    EXPECT_EQ(wrapped, 1u) << "the 998th file carries 0 again";
    EXPECT_EQ(firsts, 1u);
    EXPECT_GT(extensions.size(), 5u) << "extensions are picked from the whole list";
}

TEST(CliGenTree, SecondRunChangesNothing) {
    Homes homes;
    const auto root = homes.home / "QuorvantaTestTreeAgain";
    const auto first = homes.gen("~/QuorvantaTestTreeAgain", "120");
    ASSERT_EQ(first.status, 0);
    // Content written into a generated file must survive a second run.
    fs::path someFile;
    // Takes the last regular file the iterator yields in top0; any one will do.
    for (const auto& entry : fs::directory_iterator(root / "top0"))
        if (entry.is_regular_file()) someFile = entry.path();
    // The write changes the file's size and mtime, so if the second run recreated or truncated it,
    // the listing or content check below fails.
    std::ofstream(someFile) << "kept";
    // The snapshot is taken after the edit, so only the second run's effect is compared.
    const auto before = listing(root);
    const auto second = homes.gen("~/QuorvantaTestTreeAgain", "120");
    // Both runs report the same counts, although the second run creates nothing.
    EXPECT_EQ(summaryWithoutTime(second.out), summaryWithoutTime(first.out));
    EXPECT_EQ(listing(root), before);
    EXPECT_EQ(quorvanta::test::readFile(someFile), "kept");
}

TEST(CliGenTree, PlantedFifosAndLinksNeitherBlockNorLeadOut) {
    Homes homes;
    const auto root = homes.home / "QuorvantaTestTreeTraps";
    // The traps go into top0, the first folder gen-tree fills.
    fs::create_directories(root / "top0");
    for (const char* ext : kExtensions) {
        // A FIFO under each extension of the first file name; opening one for writing with no
        // reader blocks, which the kill timer below turns into timedOut.
        ASSERT_EQ(mkfifo((root / "top0" / (std::string("track_0_0 remix.") + ext)).c_str(), 0644), 0);
        // Links under track_1_1 names point at files that do not exist in the outside folder, so
        // writing through one would create them there.
        fs::create_symlink(homes.outside / (std::string("victim.") + ext),
                           root / "top0" / (std::string("track_1_1 remix.") + ext));
    }
    // d0 becomes a link out of home, in place of a folder a 120-file tree would descend into.
    fs::create_directory_symlink(homes.outside.path(), root / "top0" / "d0");
    auto options = homes.options;
    // Kills the child after 60 seconds, so a blocked open ends the test instead of hanging it.
    options.killAfter = std::chrono::seconds(60);
    const auto result = runCli({"gen-tree", root.string(), "--files", "120"}, options);
    EXPECT_FALSE(result.timedOut) << "gen-tree blocked on a FIFO";
    EXPECT_EQ(result.status, 0);
    // The same counts as a clean run of 120 files, traps or not.
    EXPECT_EQ(summaryWithoutTime(result.out), "gen-tree: 120 files, 3 dirs");
    EXPECT_TRUE(fs::is_empty(homes.outside.path())) << "gen-tree wrote through a planted link";
    // The FIFOs stay where they were, not replaced by files.
    for (const char* ext : kExtensions)
        EXPECT_TRUE(fs::is_fifo(root / "top0" / (std::string("track_0_0 remix.") + ext)));

    // A link planted as the first top folder.
    Homes other;
    const auto linked = other.home / "QuorvantaTestTreeTop";
    fs::create_directories(linked);
    // Here top0 itself is a link to the outside folder.
    fs::create_directory_symlink(other.outside.path(), linked / "top0");
    const auto second = other.gen("~/QuorvantaTestTreeTop", "60");
    EXPECT_EQ(second.status, 0);
    // Nothing is written, yet the counts match a clean 60-file run.
    EXPECT_EQ(summaryWithoutTime(second.out), "gen-tree: 60 files, 2 dirs") << "failures count as attempts";
    EXPECT_TRUE(fs::is_empty(other.outside.path())) << "gen-tree descended a planted link";
}

TEST(CliGenTree, TargetCheckInProcess) {
    TempDir home;
    fs::create_directories(home / "a/b");
    // Only c and QuorvantaTestTreeZ are missing, so the deepest existing folder is a/b.
    const auto target = genTreeTarget("~/a/b/c/QuorvantaTestTreeZ", home.path());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->root, home / "a/b/c/QuorvantaTestTreeZ");
    // existingParent is the canonical form of that folder, and toCreate is the remainder of the
    // path relative to it.
    EXPECT_EQ(target->existingParent, fs::canonical(home / "a/b"));
    EXPECT_EQ(target->toCreate, fs::path("c/QuorvantaTestTreeZ"));
    // An empty, relative, root or missing home yields no target at all, whatever the path.
    EXPECT_FALSE(genTreeTarget("~/QuorvantaTestTree", ""));
    EXPECT_FALSE(genTreeTarget("~/QuorvantaTestTree", "relative/home"));
    EXPECT_FALSE(genTreeTarget("/QuorvantaTestTree", "/"));
    EXPECT_FALSE(genTreeTarget("~/QuorvantaTestTree", home / "missing-home"));
}

}  // namespace
}  // namespace quorvanta::cli
