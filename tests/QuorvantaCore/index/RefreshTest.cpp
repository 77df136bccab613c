// Refresh: one table of fixture trees, each scanned, changed on disk and refreshed, then compared
// with a fresh scan of the same tree; the calls that change nothing; the root-presence rule; a
// full index; overlapping refreshes of one index.
#include "QuorvantaCore/index/VolumeIndex.h"

#include "tests/QuorvantaCore/index/RefreshTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <thread>

namespace quorvanta::core {
namespace {

using test::describe;
using test::FixtureTree;
using test::stats;

// One row of the refresh table, run by MatchesAFreshScan: the disk edit made after the scan, the
// folders named to the refresh (dirs listed alone, recursive listed with their known subtree), the
// stats the refresh must return, and folders excluded at scan time.
struct Case {
    const char* name;
    // Applied to the tree after the scan and permutation builds, and before the first refresh; the
    // second refresh sees the same disk state, so it must report nothing.
    std::function<void(const FixtureTree&)> change;
    // Relative to the root ("" the root); absolute when starting with "/"; "~x" is the root's
    // path with "x" appended (a folder beside the root whose name starts like it).
    std::vector<std::string> dirs;
    std::vector<std::string> recursive;  // the same
    // Compared whole with the refresh result, so the flags fullRescan and rootMissing must match
    // too; in the rows the four counts are listed, added, removed, updated, as the cases bear out
    // (for example "add": a listed, one name added, a's own time updated).
    RefreshStats expected;
    // Turned into absolute paths by tree.at and handed to the scan, so the refresh sees them only
    // through the index.
    std::vector<std::string> excludes = {};  // relative to the root
};

// Maps each row path to an absolute one: "~x" becomes the root's path with "x" appended
// (".../root" gives ".../rootx"), a leading "/" is kept as is, anything else goes through at(),
// with "" giving the root. The set drops repeats and orders them as refresh takes them.
std::set<std::string> under(const FixtureTree& t, const std::vector<std::string>& paths) {
    std::set<std::string> out;
    for (const std::string& p : paths) {
        if (!p.empty() && p[0] == '~')
            out.insert(t.root() + p.substr(1));
        else
            out.insert(!p.empty() && p[0] == '/' ? p : t.at(p));
    }
    return out;
}

// Indices, in index order, of entries that are neither deleted nor root entries; these are the
// entries the size order is checked on.
std::vector<std::uint32_t> liveEntries(const VolumeIndex& index) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < index.count(); ++i)
        if (!index.flags(i).contains(EntryFlags::deleted) && !index.flags(i).contains(EntryFlags::root))
            out.push_back(i);
    return out;
}

// The live entries ordered by size through the installed permutation agree with a direct sort:
// entries whose size changed were reported as moved.
void expectSizeOrderCurrent(const VolumeIndex& index) {
    const std::vector<std::uint32_t> hits = liveEntries(index);
    std::vector<std::uint32_t> direct = hits;
    // stable_sort keeps index order among equal sizes, so the equality below also requires
    // ordered() to place same-size entries in index order.
    std::stable_sort(direct.begin(), direct.end(), [&](auto x, auto y) { return index.size(x) < index.size(y); });
    // Yields no value when no usable size permutation exists; the test built one before the
    // change, so a missing one means refresh dropped it.
    const auto ordered = index.ordered(hits, SortKey::size, false, hits.size(), 0);
    ASSERT_TRUE(ordered.has_value()) << "the size permutation is in place";
    EXPECT_EQ(*ordered, direct) << "ordered by size places each entry by its current size";
}

// Worked example, "folder to file": a/sub held the file g, so replacing the folder with a file
// removes 2 (sub and g), adds 1 (the new file), lists only a and updates a's time: stats(1, 1, 2,
// 1).
const Case kCases[] = {
    {"add", [](auto& t) { t.file("a/new", 3); }, {"a"}, {}, stats(1, 1, 0, 1)},
    {"delete", [](auto& t) { t.remove("a/f1"); }, {"a"}, {}, stats(1, 0, 1, 1)},
    {"resize", [](auto& t) { t.resizeKeepingTimes("a/f2", 50); }, {"a"}, {}, stats(1, 0, 0, 1)},
    {"touch", [](auto& t) { t.setTime("a/f1", test::kFixedTime + 100); }, {"a"}, {}, stats(1, 0, 0, 1)},
    {"letter-case rename", [](auto& t) { t.rename("a/f1", "a/F1"); }, {"a"}, {}, stats(1, 1, 1, 1)},
    {"folder to file",
     [](auto& t) {
         // The same name now has another type; this counts as a removal plus an add, not an
         // update.
         t.remove("a/sub");
         t.file("a/sub", 4);
     },
     {"a"},
     {},
     stats(1, 1, 2, 1)},
    {"file to folder, scanned below",
     [](auto& t) {
         // Three new entries appear (f1, deeper, x), yet added is 1: the dump comparison shows the
         // new folder is scanned below, but only the name added in the listed folder is counted.
         t.remove("a/f1");
         t.dir("a/f1");
         t.dir("a/f1/deeper");
         t.file("a/f1/deeper/x", 2);
     },
     {"a"},
     {},
     stats(1, 1, 1, 1)},
    {"link in place of a folder",
     [](auto& t) {
         // Naming a/sub itself removes its two old entries; only the listing of a adds the link,
         // and a/sub is not counted as listed.
         t.remove("a/sub");
         t.link("a/sub", "../b");
     },
     {"a", "a/sub"},
     {},
     stats(1, 1, 2, 1)},
    {"file to link",
     [](auto& t) {
         // A file becoming a link is one removal and one add, as in the letter-case rename row,
         // where the new spelling is a new name.
         t.remove("a/f1");
         t.link("a/f1", "f2");
     },
     {"a"},
     {},
     stats(1, 1, 1, 1)},
    {"link to file",
     [](auto& t) {
         // The reverse change, counted the same way.
         t.remove("a/l");
         t.file("a/l", 4);
     },
     {"a"},
     {},
     stats(1, 1, 1, 1)},
    {"vanished folder whose parent is a target",
     [](auto& t) { t.remove("a/sub"); },
     {"a/sub", "a"},
     {},
     stats(1, 0, 2, 1)},
    {"target below a folder removed in the same call",
     [](auto& t) { t.remove("a"); },
     {"", "a/sub"},
     {},
     stats(1, 0, 6, 0)},
    {"paths outside every root",
     [](auto&) {},
     {"/", "/nonexistent/x", "~x", "~x/a"},
     {"/nonexistent", "~x"},
     stats(0, 0, 0, 0)},
    // An excluded folder is an entry of its own: its time is set back, the change is inside.
    {"excluded folder",
     [](auto& t) {
         // b is excluded, so neither naming it nor a recursive target on it lists anything, and
         // b/new stays out.
         t.file("b/new", 1);
         t.setTime("b", test::kFixedTime);
     },
     {"b"},
     {"b"},
     stats(0, 0, 0, 0),
     {"b"}},
    {"below an excluded folder",
     [](auto& t) {
         // Naming a folder below an excluded one lists nothing either.
         t.file("a/sub/new", 1);
         t.setTime("a/sub", test::kFixedTime);
     },
     {"a/sub"},
     {},
     stats(0, 0, 0, 0),
     {"a/sub"}},
    {"excluded folder inside a recursive target",
     [](auto& t) {
         // The recursive listing of a stops at the excluded a/sub: only a is listed and a/n added.
         t.file("a/sub/new", 1);
         t.setTime("a/sub", test::kFixedTime);
         t.file("a/n", 1);
     },
     {},
     {"a"},
     stats(1, 1, 0, 1),
     {"a/sub"}},
    // Kept as "a/sub/" (one trailing "/" dropped): still the folder a/sub.
    {"excluded folder written with trailing slashes",
     [](auto& t) {
         // The exclusion is still matched as the folder a/sub, so neither the plain target a/sub
         // nor the recursive a lists it.
         t.file("a/sub/new", 1);
         t.setTime("a/sub", test::kFixedTime);
         t.file("a/n", 1);
     },
     {"a/sub"},
     {"a"},
     stats(1, 1, 0, 1),
     {"a/sub//"}},
    {"excluded folder written with a repeated slash",
     [](auto& t) {
         // A doubled slash inside the path matches the same folder as well.
         t.file("a/sub/new", 1);
         t.setTime("a/sub", test::kFixedTime);
         t.file("a/n", 1);
     },
     {"a/sub"},
     {"a"},
     stats(1, 1, 0, 1),
     {"a//sub"}},
    {"target naming a file", [](auto&) {}, {"a/f1", "a/l"}, {"b/h"}, stats(0, 0, 0, 0)},
    {"non-UTF-8 folder and file names",
     [](auto& t) {
         // Updated 2: the folder's own time, which moved with the new file, and x\xfe, whose size
         // changed with its times kept. The raw bytes check that names are handled as bytes, not
         // text.
         t.file("d\xff/new\xfd", 1);
         t.resizeKeepingTimes("d\xff/x\xfe", 9);
     },
     {"d\xff"},
     {},
     stats(1, 1, 0, 2)},
    {"recursive target lists its known subtree",
     [](auto& t) {
         // Recursive a lists a and its known folder a/sub, plus the plain target b: listed 3;
         // added is a/sub/new, removed is b/h, updated are a/sub and b.
         t.file("a/sub/new", 1);
         t.remove("b/h");
     },
     {"b"},
     {"a"},
     stats(3, 1, 1, 2)},
};

// gtest prints the parameter through this, so failures show the row name instead of the struct's
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RefreshCases : public ::testing::TestWithParam<Case> {};

// Each row: scan with its exclusions, build the size and date permutations so refresh has orders
// to keep current, apply the change, refresh with 4 threads, then check the index against a fresh
// scan and repeat the refresh.
TEST_P(RefreshCases, MatchesAFreshScan) {
    const Case& c = GetParam();
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    std::vector<std::string> excludes;
    for (const std::string& e : c.excludes) excludes.push_back(tree.at(e));
    const auto index = test::scanOf({tree.root()}, excludes);
    // Built before the change so that refresh must move entries in them; expectSizeOrderCurrent
    // checks the size one afterwards.
    index->rebuildPermutation(SortKey::size);
    index->rebuildPermutation(SortKey::date);

    c.change(tree);
    const RefreshStats got = index->refresh(under(tree, c.dirs), under(tree, c.recursive), 4);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()}));
    // The kept deleted count must equal the entries flagged deleted, so each removal is counted
    // once.
    EXPECT_EQ(index->deletedCount(), test::deletedFlags(*index));
    EXPECT_TRUE(test::duplicateLiveNames(*index).empty());
    expectSizeOrderCurrent(*index);

    // A refresh that finds nothing to change must not bump the mutation counter; this catches a
    // second pass that rewrites entries with equal values.
    const std::int64_t mutations = index->mutations();
    const RefreshStats again = index->refresh(under(tree, c.dirs), under(tree, c.recursive), 4);
    EXPECT_EQ(again.added + again.removed + again.updated, 0) << "a second refresh: " << describe(again);
    EXPECT_EQ(index->mutations(), mutations);
}

// gtest allows only letters, digits and "_" in parameter names, so "letter-case rename" becomes
// "letter_case_rename". The cast to unsigned char keeps the bytes above 127 valid for isalnum.
INSTANTIATE_TEST_SUITE_P(Refresh, RefreshCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Only the modification time of a/f1 moved, so of the three permutations only the date one reports
// a moved entry.
TEST(Refresh, TouchMovesTheDateOrderOnly) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const auto index = test::scanOf({tree.root()});
    for (SortKey key : {SortKey::size, SortKey::date, SortKey::created}) index->rebuildPermutation(key);
    tree.setTime("a/f1", test::kFixedTime + 100);
    ASSERT_EQ(index->refresh({tree.at("a")}, {}, 4), stats(1, 0, 0, 1));
    EXPECT_EQ(index->usablePerm(SortKey::size)->movedCount, 0u);
    EXPECT_EQ(index->usablePerm(SortKey::date)->movedCount, 1u);
    EXPECT_EQ(index->usablePerm(SortKey::created)->movedCount, 0u);
}

TEST(Refresh, ALinkTargetIsNotListedThroughTheLink) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const auto index = test::scanOf({tree.root()});
    tree.remove("a/sub");
    tree.link("a/sub", "../b");
    // Only the folder itself is named: it is gone (ENOTDIR through the link), and nothing of b
    // appears below it; its parent must be named to pick up the link.
    EXPECT_EQ(index->refresh({tree.at("a/sub")}, {}, 4), stats(0, 0, 2, 0));
    // No path in the index lies below a/sub: nothing of b was entered through the link.
    for (const std::string& line : test::dump(*index))
        EXPECT_EQ(line.find(tree.at("a/sub/")), std::string::npos) << line;
    // Listing the parent picks up the link as one new name; the index then matches a fresh scan.
    EXPECT_EQ(index->refresh({tree.at("a")}, {}, 4), stats(1, 1, 0, 1));
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()}));
}

TEST(Refresh, ARootGivenAsALinkIsListedThroughIt) {
    // The scan follows a root given as a link; refresh and reconcile must list it the same way,
    // or changes directly inside such a root are never picked up.
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "real").string());
    test::buildFixture(tree);
    const std::string root = (dir.path() / "root").string();
    // The link's text "real" is resolved relative to the folder holding the link, so it points at
    // the fixture tree.
    ASSERT_EQ(::symlink("real", root.c_str()), 0);
    const auto index = test::scanOf({root});

    tree.file("new", 3);
    EXPECT_EQ(index->refresh({root}, {}, 4), stats(1, 1, 0, 0));
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {root}));

    tree.remove("new");
    tree.file("other", 5);
    // The reconcile reaches the root's changed contents through the link too: one name gone, one
    // added.
    const RefreshStats reconciled = index->reconcileByFolderMtime(4);
    EXPECT_EQ(reconciled.added, 1) << describe(reconciled);
    EXPECT_EQ(reconciled.removed, 1) << describe(reconciled);
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {root}));
}

TEST(Refresh, CallsThatChangeNothing) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const auto index = test::scanOf({tree.root()});
    tree.file("a/sub/new", 1);
    const auto before = test::dump(*index);

    RefreshStats fullRescan;
    fullRescan.fullRescan = true;
    // A recursive target equal to a root is not listed: only fullRescan is reported and a/sub/new
    // stays unindexed, as the next dump check shows.
    EXPECT_EQ(index->refresh({tree.at("a")}, {tree.root()}, 4), fullRescan) << "a recursive target equal to a root";
    EXPECT_EQ(index->refresh({}, {}, 4), RefreshStats{}) << "both sets empty";
    EXPECT_EQ(test::dump(*index), before);

    // The same root with a trailing "/" is not equal: the whole root is listed recursively.
    EXPECT_EQ(index->refresh({}, {tree.root() + "/"}, 4), stats(8, 1, 0, 1));
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()}));

    // Moves the whole root away; from here every call must report only rootMissing and leave the
    // index as it was.
    ASSERT_EQ(::rename(tree.root().c_str(), (dir.path() / "moved").c_str()), 0);
    RefreshStats missing;
    missing.rootMissing = true;
    const auto scanned = test::dump(*index);
    EXPECT_EQ(index->refresh({tree.at("a")}, {}, 4), missing);
    // The root check runs even with no target named.
    EXPECT_EQ(index->refresh({}, {}, 4), missing) << "the root check runs even with no target";
    EXPECT_EQ(index->reconcileByFolderMtime(4), missing);
    EXPECT_EQ(test::dump(*index), scanned);
}

// A single "" exclusion could be matched as a prefix of every path; the refresh below must still
// list a and add its new file.
TEST(Refresh, AnEmptyExclusionExcludesNothing) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const auto index = test::scanOf({tree.root()}, {""});
    tree.file("a/new", 3);
    EXPECT_EQ(index->refresh({tree.at("a")}, {}, 4), stats(1, 1, 0, 1));
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()}));
}

TEST(Refresh, ARootWrittenWithATrailingSlashIsNamedWithoutIt) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const std::string root = tree.root() + "/";
    const auto index = test::scanOf({root});
    tree.file("new", 3);
    tree.file("a/new", 3);
    // Both roots' entry and a are found by their plain paths although the scan was given "root/":
    // two listed, one name added in each.
    EXPECT_EQ(index->refresh({tree.root(), tree.at("a")}, {}, 4), stats(2, 2, 0, 1));
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {root}));
}

TEST(Refresh, AFullIndexDropsTheNewEntriesAndGoesOn) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const std::uint32_t entries = test::scanOf({tree.root()})->count();
    // Three files are made but none is added (added 0), while the deletion of b/h still goes
    // through and both folders are updated; overflowed() reports the dropped entries.
    const auto index = test::scanOf({tree.root()}, {}, entries + 2);  // room for one more entry
    for (const char* name : {"a/n1", "a/n2", "a/n3"}) tree.file(name, 1);
    tree.remove("b/h");
    EXPECT_EQ(index->refresh({tree.at("a"), tree.at("b")}, {}, 4), stats(2, 0, 1, 2));
    EXPECT_TRUE(index->overflowed());
    EXPECT_EQ(index->deletedCount(), 1);
}

// Thread counts below one must still lead to the new folder being scanned below; the dump
// comparison shows inside is indexed.
TEST(Refresh, ThreadsBelowOneStillScanNewFolders) {
    for (const int threads : {0, -7}) {
        quorvanta::test::TempDir dir;
        const FixtureTree tree((dir.path() / "root").string());
        test::buildFixture(tree);
        const auto index = test::scanOf({tree.root()});
        tree.dir("a/new");
        tree.file("a/new/inside", 1);
        EXPECT_EQ(index->refresh({tree.at("a")}, {}, threads), stats(1, 1, 0, 1)) << threads;
        EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()})) << threads;
    }
}

// Rule shown by the rows: the root counts as present only if it exists and is a folder, and, when
// it was a mount point at scan time, it must still be one.
TEST(RefreshRootPresence, RuleTable) {
    struct Row {
        RootState now;
        bool wasMountPoint;
        bool present;
    };
    const Row rows[] = {
        {{false, false, false}, false, false},  // gone
        {{true, false, false}, false, false},   // a file now
        {{true, true, false}, false, true},     // a plain folder, as scanned
        {{true, true, true}, false, true},      // mounted since: still the folder scanned
        {{true, true, true}, true, true},       // the drive is still mounted
        {{true, true, false}, true, false},     // the empty mount folder a drive left behind
        {{false, false, false}, true, false},
    };
    // The row's three probe bits and the recorded mount flag are printed as 0/1 digits.
    for (const Row& r : rows)
        EXPECT_EQ(rootPresent(r.now, r.wasMountPoint), r.present)
            << r.now.exists << r.now.isFolder << r.now.isMountPoint << " was " << r.wasMountPoint;
}

// Replaces the root probe to feed chosen states through refresh and reconcile; with a missing or
// non-folder root both return only rootMissing, although a/f1 is gone.
TEST(RefreshRootPresence, ProbedStatesThroughTheIndex) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    const auto index = test::scanOf({tree.root()});
    ASSERT_FALSE(index->rootWasMountPoint(tree.root())) << "a folder in the temporary folder is no mount";
    tree.remove("a/f1");
    const auto before = test::dump(*index);
    RefreshStats missing;
    missing.rootMissing = true;
    for (const RootState state : {RootState{false, false, false}, RootState{true, false, false}}) {
        index->setRootProbeForTesting([state](const std::string&) { return state; });
        EXPECT_EQ(index->refresh({tree.at("a")}, {}, 4), missing);
        EXPECT_EQ(index->reconcileByFolderMtime(4), missing);
        EXPECT_EQ(test::dump(*index), before);
    }

    // The root leaves between the start of the call and a vanished target: nothing is removed.
    std::atomic<int> calls{0};
    // The first probe, at the start of the call, sees a plain folder; every later one returns
    // RootState{}.
    index->setRootProbeForTesting([&](const std::string&) {
        return ++calls == 1 ? RootState{true, true, false} : RootState{};
    });
    tree.remove("a/sub");
    // a/sub has vanished, but the second probe no longer passes, so nothing is removed and the
    // stats stay empty.
    EXPECT_EQ(index->refresh({tree.at("a/sub")}, {}, 4), RefreshStats{});
    EXPECT_EQ(calls.load(), 2) << "the root is checked again before a vanished folder is removed";
    EXPECT_EQ(test::dump(*index), before);

    // An empty function restores the real probe; the refresh then removes 3: a/f1, a/sub and its
    // file g.
    index->setRootProbeForTesting({});
    EXPECT_EQ(index->refresh({tree.at("a")}, {}, 4), stats(1, 0, 3, 1));
}

// Only the roots failing the probe are named; b is reported as a file, a and c as folders.
TEST(RefreshRootPresence, MissingRootsNamesTheRootsThatFail) {
    quorvanta::test::TempDir dir;
    const FixtureTree a((dir.path() / "a").string()), b((dir.path() / "b").string()), c((dir.path() / "c").string());
    const auto index = test::scanOf({a.root(), b.root(), c.root()});
    EXPECT_EQ(index->missingRoots(), std::vector<std::string>{});
    index->setRootProbeForTesting([&](const std::string& path) {
        return path == b.root() ? RootState{true, false, false} : RootState{true, true, false};
    });
    EXPECT_EQ(index->missingRoots(), std::vector<std::string>{b.root()});
    RefreshStats missing;
    missing.rootMissing = true;
    // One missing root among three makes the whole reconcile report rootMissing.
    EXPECT_EQ(index->reconcileByFolderMtime(2), missing) << "refresh and missingRoots disagree";
    index->setRootProbeForTesting({});
    // Removes c's root folder itself.
    c.remove("");
    EXPECT_EQ(index->missingRoots(), std::vector<std::string>{c.root()});
}

// A volume of more chosen folders than the engine hands out at once still names every one, and
// none of them is taken for missing.
TEST(RefreshRootPresence, EveryRootOfAVolumeWithManyFolders) {
    // Seventy empty folders as roots; roots() keeps them in the order given, and removing the last
    // one names just that one.
    quorvanta::test::TempDir dir;
    std::vector<std::string> roots;
    for (int i = 0; i < 70; ++i) {
        const std::filesystem::path folder = dir.path() / ("folder" + std::to_string(i));
        std::filesystem::create_directories(folder);
        roots.push_back(folder.string());
    }
    const auto index = test::scanOf(roots);
    EXPECT_EQ(index->roots(), roots);
    EXPECT_EQ(index->missingRoots(), std::vector<std::string>{});
    std::filesystem::remove(roots.back());
    EXPECT_EQ(index->missingRoots(), std::vector<std::string>{roots.back()});
}

// Both cases below mount a tmpfs inside a child process with a mount namespace of its own, so
// nothing stays mounted; they are skipped where mounting is refused.
std::string privateMounts() {
    // A new mount namespace, with every mount made private so the tmpfs mounted later is neither
    // seen by nor passed to the parent. A refusal returns a message starting "skip "; success
    // returns "".
    if (unshare(CLONE_NEWNS) != 0) return std::string("skip unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip making mounts private: ") + std::strerror(errno);
    return "";
}

// The child must exit well; an output starting with "skip " skips the test with those five
// characters cut off, any other output must be "ok".
void expectChildOk(const quorvanta::test::ChildOutcome& outcome) {
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

// The index is built on a mounted tmpfs, then the drive is unmounted, leaving the empty folder of
// the rule table's "left behind" row; refresh and reconcile must report rootMissing and delete
// nothing.
TEST(RefreshRootPresence, UnmountedDriveLeavesItsFolderBehind) {
    quorvanta::test::TempDir dir;
    const std::string root = (dir.path() / "drive").string();
    expectChildOk(quorvanta::test::runInChild([&]() -> std::string {
        if (std::string refused = privateMounts(); !refused.empty()) return refused;
        const FixtureTree tree(root);
        // The tree is made before mounting so the mount folder exists; the fixture is then built
        // on the tmpfs.
        if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        test::buildFixture(tree);
        const auto index = test::scanOf({root});
        if (!index->rootWasMountPoint(root)) return "the mounted root was not recorded as a mount point";
        // With nothing changed, a refresh of the mounted drive lists a and changes nothing.
        if (index->refresh({tree.at("a")}, {}, 4) != stats(1, 0, 0, 0))
            return "a refresh of the mounted drive changed something";
        if (umount(root.c_str()) != 0) return std::string("umount: ") + std::strerror(errno);

        const auto before = test::dump(*index);
        RefreshStats missing;
        missing.rootMissing = true;
        if (index->refresh({root}, {}, 4) != missing) return "refresh of the empty mount folder is not rootMissing";
        if (index->reconcileByFolderMtime(4) != missing)
            return "reconcile of the empty mount folder is not rootMissing";
        if (test::dump(*index) != before || index->deletedCount() != 0) return "the index changed";
        return "ok";
    }));
}

// After the scan a tmpfs is mounted on the new folder a/mnt; the refresh adds a/mnt but must not
// list below it, and a fresh scan agrees.
TEST(Refresh, NewFolderOnAnotherDeviceIsNotScannedBelow) {
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    expectChildOk(quorvanta::test::runInChild([&]() -> std::string {
        if (std::string refused = privateMounts(); !refused.empty()) return refused;
        const auto index = test::scanOf({tree.root()});
        tree.dir("a/mnt");
        if (mount("tmpfs", tree.at("a/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        tree.file("a/mnt/on-the-other-device", 1);
        const RefreshStats got = index->refresh({tree.at("a")}, {}, 4);
        if (got != stats(1, 1, 0, 1)) return "stats " + describe(got);
        if (test::dump(*index) != test::freshDump(*index, {tree.root()})) return "differs from a fresh scan";
        for (const std::string& line : test::dump(*index))
            if (line.find("on-the-other-device") != std::string::npos) return "scanned below the mount: " + line;
        return "ok";
    }));
}

// Several refreshes of the same targets at once, after adds and deletes: every name is added
// once, every deletion counted once.
TEST(RefreshConcurrency, OverlappingRefreshesOfOneIndex) {
    // Eight folders c0..c7, twenty files each; per folder the files f0, f3, ..., f18 are removed
    // (7) and new0..new4 and newdir are added (6, newdir/inside not counted); a/sub and its g add
    // 2 removals. Totals 48 added and 58 removed.
    quorvanta::test::TempDir dir;
    const FixtureTree tree((dir.path() / "root").string());
    test::buildFixture(tree);
    std::set<std::string> targets;
    for (int d = 0; d < 8; ++d) {
        const std::string folder = "c" + std::to_string(d);
        tree.dir(folder);
        for (int f = 0; f < 20; ++f) tree.file(folder + "/f" + std::to_string(f), f);
        targets.insert(tree.at(folder));
    }
    const auto index = test::scanOf({tree.root()});
    for (int d = 0; d < 8; ++d) {
        const std::string folder = "c" + std::to_string(d);
        for (int f = 0; f < 20; f += 3) tree.remove(folder + "/f" + std::to_string(f));
        for (int f = 0; f < 5; ++f) tree.file(folder + "/new" + std::to_string(f), 1);
        tree.dir(folder + "/newdir");
        tree.file(folder + "/newdir/inside", 1);
    }
    tree.remove("a/sub");
    targets.insert(tree.at("a"));

    std::vector<std::thread> threads;
    std::atomic<std::int64_t> added{0}, removed{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Five threads refresh the same targets, one reconciles by folder times; the sums
            // across all six equal one pass's counts, so each change is counted by exactly one
            // call.
            const RefreshStats s = t == 5 ? index->reconcileByFolderMtime(2) : index->refresh(targets, {}, 2);
            added += s.added;
            removed += s.removed;
        });
    for (auto& t : threads) t.join();

    EXPECT_TRUE(test::duplicateLiveNames(*index).empty());
    EXPECT_EQ(added.load(), 8 * 6 + 0);
    EXPECT_EQ(removed.load(), 8 * 7 + 2);
    EXPECT_EQ(index->deletedCount(), test::deletedFlags(*index));
    EXPECT_EQ(index->deletedCount(), 8 * 7 + 2);
    EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()}));
}

// A folder the scan's loop guard kept out ("top/d/d/d/d/d/d", its file never indexed) stays out
// whichever way a refresh reaches it, and stays named with the guard as its reason; a new such
// folder made in a listed folder is kept out and named too; the file stat pass of a loaded
// snapshot, which keeps no such list, names it again. A suite of its own: its reconcile and stat
// pass start the parallel loops' threads, after which the cases of Refresh that fork could not.
TEST(RefreshLoopGuard, AFolderItKeptOutStaysOutAndStaysNamed) {
    const std::string loop = "top/d/d/d/d/d/d";
    const std::string fresh = "top/e/e/e/e/e/e";
    const struct {
        const char* name;
        std::function<void(const FixtureTree&)> change;
        std::vector<std::string> dirs, recursive;
        // When set, the case runs reconcileByFolderMtime instead of refresh.
        bool reconcile;  // by folder times instead of a refresh
        // Expected unreadable folders after the call, relative to the root, all with the
        // loop-guard reason, in the order the index lists them.
        std::vector<std::string> named;
    } cases[] = {
        {"its parent listed", [](auto& t) { t.file("top/d/d/d/d/d/new", 1); }, {"top/d/d/d/d/d"}, {}, false, {loop}},
        {"itself listed", [&](auto& t) { t.file(loop + "/new", 1); }, {loop}, {}, false, {loop}},
        {"a recursive target above it", [&](auto& t) { t.file(loop + "/new", 1); }, {}, {"top"}, false, {loop}},
        {"the reconcile after its time moved",
         [&](auto& t) {
             t.file(loop + "/new", 1);
             t.setTime(loop, test::kFixedTime + 60);
         },
         {},
         {},
         true,
         {loop}},
        {"a new one made in a listed folder",
         [&](auto& t) {
             t.dir(fresh);
             t.file(fresh + "/in", 1);
         },
         {"top/e/e/e/e/e"},
         {},
         false,
         {loop, fresh}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvanta::test::TempDir dir;
        const FixtureTree tree((dir.path() / "root").string());
        tree.dir("top");
        // Builds top/d/d/d/d/d and top/e/e/e/e/e: the += grows the path one level per pass, from
        // "top/d" to five levels.
        for (const std::string name : {"d", "e"}) {
            std::string folder = "top";
            for (int level = 0; level < 5; ++level) tree.dir(folder += "/" + name);
        }
        // The sixth d level, with one file, is the folder the scan keeps out; the e branch gets
        // its sixth level only in the last case.
        tree.dir(loop);
        tree.file(loop + "/in", 1);
        tree.fixTimes();
        const auto index = test::scanOf({tree.root()});
        const std::vector<UnreadableFolder> atScan{{tree.at(loop), FIDX_LOOP_SKIPPED}};
        // At scan time exactly the sixth d level is named, and the nested count is 1.
        ASSERT_EQ(index->unreadable().folders, atScan);
        ASSERT_EQ(index->stats().nested, 1u);

        c.change(tree);
        std::set<std::string> dirs, recursive;
        for (const std::string& d : c.dirs) dirs.insert(tree.at(d));
        for (const std::string& d : c.recursive) recursive.insert(tree.at(d));
        if (c.reconcile)
            index->reconcileByFolderMtime(2);
        else
            index->refresh(dirs, recursive, 2);
        // The index matches a fresh scan, which also keeps the guarded folder out, so nothing
        // below it was entered.
        EXPECT_EQ(test::dump(*index), test::freshDump(*index, {tree.root()})) << "nothing kept out was entered";
        std::vector<UnreadableFolder> named;
        for (const std::string& rel : c.named) named.push_back({tree.at(rel), FIDX_LOOP_SKIPPED});
        EXPECT_EQ(index->unreadable().folders, named);

        // Saves and loads the index; the loaded snapshot has no unreadable list, and its file stat
        // pass must name the same folders again.
        const std::string saved = (dir.path() / "loop.idx").string();
        SnapshotInfo info;
        info.root = tree.root();
        ASSERT_TRUE(index->save(saved, info));
        const auto loaded = VolumeIndex::load(saved, {});
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(loaded->index->unreadable().empty());
        loaded->index->statFilesInPlace(2, {});
        EXPECT_EQ(loaded->index->unreadable().folders, named) << "named again by the stat pass of a loaded snapshot";
    }
}

}  // namespace
}  // namespace quorvanta::core
