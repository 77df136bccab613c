/*
 * Integration tests that scan real temporary trees with fidx_scan, fidx_scan_under and fidx_list,
 * then check the recorded entries, flags and scan_stats. They cover name classification and
 * include-only extensions, the loop guard, exclusions, the stop flag, capacity limits, two subtree
 * scans at once on one handle, the folder and unread hooks, folders that cannot be opened or
 * searched, paths past PATH_MAX and mount points. Most tests build a tree, scan it into a fresh
 * Index and look entries up by full path with the linear find(). Tests needing root or a mount
 * namespace run in a child process that returns its problems as a string, skipping when the
 * environment refuses.
 */
#include "tests/QuorvantaCore/index_engine/TreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/VerboseOverride.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>

#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace quorvanta::index_engine::test {
namespace {

using quorvanta::test::TempDir;

// Entry index of the entry with this path, or FIDX_NONE.
uint32_t find(const fidx* h, const std::string& path) {
    // Rebuilds every entry's path with pathOf and gives the first match, so each lookup is linear
    // in the index size.
    for (uint32_t e = 0; e < fidx_count(h); ++e)
        if (pathOf(h, e) == path) return e;
    return FIDX_NONE;
}

uint32_t childCount(const fidx* h, uint32_t parent) {
    uint32_t n = 0;
    // Counts direct children only, by comparing each entry's parent slot.
    for (uint32_t e = 0; e < fidx_count(h); ++e) n += h->parent[e] == parent;
    return n;
}

TEST(Scan, ClassifiesRecordsByName) {
    TempDir tmp;
    const std::string root = (tmp / "c").string();
    makeDir(root);
    struct Case {
        std::string rel;
        bool folder;
        uint8_t flags;  // besides the folder bit
        bool keptWithMp3Only;
    };
    const Case cases[] = {
        {"._x", false, FIDX_HIDDEN | FIDX_JUNK, false},
        {".DS_Store", false, FIDX_HIDDEN | FIDX_JUNK, false},
        {".ds_store", false, FIDX_HIDDEN, false},
        {"THUMBS.DB", false, FIDX_JUNK, false},
        {"found.000", true, FIDX_JUNK, true},
        {"FOUND.001", false, 0, false},
        {"FILE0001.CHK", false, FIDX_JUNK, false},
        {"$RECYCLE.BIN", true, FIDX_JUNK, true},
        {"$RECYCLE.BIN/inner.mp3", false, FIDX_JUNK, true},
        {".config", true, FIDX_HIDDEN, true},
        {".config/deep", true, FIDX_HIDDEN, true},
        {".config/deep/song.MP3", false, FIDX_HIDDEN, true},
        {"song.mp3", false, 0, true},
        {"x.flac", false, 0, false},
        {"README", false, 0, false},
        {".mp3", false, FIDX_HIDDEN, false},
        {"Music.mp3", true, 0, true},
    };
    // Every file gets 3 bytes; nested cases rely on their parent folder appearing earlier in the
    // table.
    for (const Case& c : cases) c.folder ? makeDir(root + "/" + c.rel) : makeFile(root + "/" + c.rel, 3);
    for (bool mp3Only : {false, true}) {
        SCOPED_TRACE(mp3Only ? "include-only mp3" : "every file");
        Index h = newIndex();
        const char* mp3[] = {"mp3"};
        // A count of 0 turns the filter off, so the same one-element array serves both passes.
        fidx_set_include_exts(h.get(), mp3, mp3Only ? 1 : 0);
        scan_stats st{};
        ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 2, &st), 0);
        uint64_t files = 0, dirs = 0;
        for (const Case& c : cases) {
            const uint32_t e = find(h.get(), root + "/" + c.rel);
            // With mp3 only, folders stay whatever their name ("Music.mp3", "found.000") and files
            // inside them are still judged by their own extension; ".mp3" is dropped for having
            // nothing before the dot.
            if (mp3Only && !c.keptWithMp3Only) {
                EXPECT_EQ(e, FIDX_NONE) << c.rel << " is dropped";
                continue;
            }
            ASSERT_NE(e, FIDX_NONE) << c.rel;
            // Hidden and junk pass down to descendants: "$RECYCLE.BIN/inner.mp3" is junk and
            // ".config/deep/song.MP3" hidden, though neither name is by itself.
            EXPECT_EQ(h->flags[e], c.flags | (c.folder ? FIDX_FOLDER : 0)) << c.rel;
            ++(c.folder ? dirs : files);
        }
        // Only files that were kept are counted, so st.files equals the entries found in this
        // pass.
        EXPECT_EQ(st.files, files) << "dropped files are not counted";
        EXPECT_EQ(st.dirs, dirs);
    }
}

TEST(Scan, HiddenRootPassesNothingOn) {
    TempDir tmp;
    const std::string root = (tmp / ".hiddenroot").string();
    makeDir(root);
    makeFile(root + "/plain.txt");
    Index h = newIndex();
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 1, nullptr), 0);
    // Only names below the root are judged, so a root starting with '.' leaves its contents
    // unflagged.
    EXPECT_EQ(h->flags[find(h.get(), root + "/plain.txt")], 0);
}

TEST(Scan, LoopGuardStopsAtSixRepetitions) {
    struct Case {
        std::vector<std::string> block;
        int repetitions;
        bool innermostEntered;
    };
    // With six repetitions, the last folder of the sixth block is recorded but not entered, so its
    // "inside" file is missing; with five, it is read.
    const Case cases[] = {{{"a"}, 6, false},           {{"a"}, 5, true},
                          {{"a", "b"}, 6, false},      {{"a", "b"}, 5, true},
                          {{"a", "b", "c"}, 6, false}, {{"a", "b", "c"}, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block.size()) + " names x" + std::to_string(c.repetitions));
        TempDir tmp;
        std::string path = (tmp / "r").string();
        makeDir(path);
        const std::string root = path;
        // The path grows in place, e.g. r/a/b/a/b/a/b, and ends at the innermost folder.
        for (int r = 0; r < c.repetitions; ++r)
            for (const std::string& n : c.block) makeDir(path += "/" + n);
        makeFile(path + "/inside");
        Index h = newIndex();
        struct LoopTold {
            std::mutex lock;
            std::vector<std::pair<std::string, int>> folders;
            static void call(void* ctx, const char* folder, int error) {
                auto* told = static_cast<LoopTold*>(ctx);
                std::lock_guard guard(told->lock);
                told->folders.emplace_back(folder, error);
            }
        } told;
        // The hook is called from scan workers, hence the mutex around the shared vector.
        fidx_set_unread_hook(h.get(), LoopTold::call, &told);
        scan_stats st{};
        ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 2, &st), 0);
        EXPECT_NE(find(h.get(), path), FIDX_NONE) << "the folder itself is recorded";
        EXPECT_EQ(find(h.get(), path + "/inside") != FIDX_NONE, c.innermostEntered);
        // st.nested counts folders the loop guard kept out, exactly one here.
        EXPECT_EQ(st.nested, c.innermostEntered ? 0u : 1u);
        using Told = std::vector<std::pair<std::string, int>>;
        const Told expected = c.innermostEntered ? Told{} : Told{{path, FIDX_LOOP_SKIPPED}};
        EXPECT_EQ(told.folders, expected)
            << "a folder kept out is told to the unread hook, with the loop guard as its reason";
    }
}

TEST(Scan, ExclusionsMatchWithOrWithoutTrailingSlash) {
    TempDir tmp;
    const std::string base = (tmp / "data").string();
    for (const char* d : {"", "/keep", "/skip1", "/skip2", "/skip2/deeper"}) makeDir(base + d);
    for (const char* f : {"/keep/a", "/skip1/b", "/skip2/deeper/c"}) makeFile(base + f);
    Index h = newIndex();
    // One exclusion with a trailing slash and one without must behave alike; "/nowhere/" matches
    // nothing in the tree.
    const std::string skip1 = base + "/skip1/", skip2 = base + "/skip2";
    const char* excl[] = {"/nowhere/", skip1.c_str(), skip2.c_str()};
    fidx_set_excludes(h.get(), excl, 3);
    // Entry paths are still compared as base + "/keep", so the trailing slash of the root must not
    // be doubled when child paths are built.
    const std::string root = base + "/";  // a root written with a trailing "/"
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 4, nullptr), 0);
    EXPECT_EQ(nameOf(h.get(), 0), root) << "the root's name stays exactly as given";
    // Excluded folders themselves are recorded; only what lies inside them is left out.
    for (const char* p : {"/keep", "/keep/a", "/skip1", "/skip2"}) EXPECT_NE(find(h.get(), base + p), FIDX_NONE) << p;
    for (const char* p : {"/skip1/b", "/skip2/deeper"}) EXPECT_EQ(find(h.get(), base + p), FIDX_NONE) << p;
}

// Exclusions cover what lies in or below them, compared by whole components, wherever the scan
// starts: a starting folder inside an excluded one is recorded (a root) but never entered.
TEST(Scan, ExclusionsCoverWhatLiesInOrBelowThem) {
    TempDir tmp;
    const std::string base = (tmp / "data").string();
    for (const char* d : {"", "/keep", "/skip", "/skip/deeper", "/skipx"}) makeDir(base + d);
    for (const char* f : {"/keep/a", "/skip/b", "/skip/deeper/c", "/skipx/d"}) makeFile(base + f);
    // "repeated slashes" shows exclusions are normalised before comparing; "ski" does not cover
    // "skip" or "skipx" because whole components are compared; an excluded root, or one inside an
    // exclusion, yields only entry 0; "/" covers everything.
    const struct {
        const char* name;
        std::vector<std::string> excludes;
        std::string root;             // relative to base
        std::set<std::string> found;  // relative to base
    } cases[] = {
        {"repeated slashes", {base + "//skip"}, "", {"/keep", "/keep/a", "/skip", "/skipx", "/skipx/d"}},
        {"a name that merely starts alike",
         {base + "/ski"},
         "",
         {"/keep", "/keep/a", "/skip", "/skip/b", "/skip/deeper", "/skip/deeper/c", "/skipx", "/skipx/d"}},
        {"a root inside an excluded folder", {base + "/skip"}, "/skip/deeper", {}},
        {"a root that is excluded", {base + "/keep/"}, "/keep", {}},
        {"the file system root", {"/"}, "", {}},
    };
    for (const auto& c : cases) {
        Index h = newIndex();
        std::vector<const char*> excl;
        for (const std::string& e : c.excludes) excl.push_back(e.c_str());
        fidx_set_excludes(h.get(), excl.data(), static_cast<uint32_t>(excl.size()));
        const std::string root = base + c.root;
        scan_stats st{};
        ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 2, &st), 0) << c.name;
        EXPECT_EQ(nameOf(h.get(), 0), root) << c.name << ": the root has its entry";
        std::set<std::string> found;
        for (const Seen& seen : indexed(h.get())) found.insert(seen.path.substr(base.size()));
        EXPECT_EQ(found, c.found) << c.name;

        // A scan started at a folder the scan left unentered adds nothing either.
        const uint32_t skip = find(h.get(), base + "/skip");
        // Goes on only where /skip was recorded but not entered, which among these cases is
        // "repeated slashes" alone.
        if (skip == FIDX_NONE || c.found.count("/skip/b")) continue;
        // st still holds the first scan's counts; the zero expected below shows the subtree scan
        // overwrites stats rather than adding to them.
        ASSERT_EQ(fidx_scan_under(h.get(), (base + "/skip").c_str(), skip, 0, 2, &st), 0) << c.name;
        EXPECT_EQ(fidx_count(h.get()), c.found.size() + 1) << c.name;
        EXPECT_EQ(st.files + st.dirs, 0u) << c.name;
    }
}

TEST(Scan, StopFlagBeforeTheScanAddsOnlyTheRoot) {
    TempDir tmp;
    makeFile((tmp / "f").string());
    Index h = newIndex();
    // The root entry is still added although the flag is already set before the scan begins.
    fidx_scan_control(h.get(), 1, 0);
    scan_stats st{};
    ASSERT_EQ(fidx_scan(h.get(), tmp.path().c_str(), 4, &st), 0);
    EXPECT_EQ(fidx_count(h.get()), 1u);
    EXPECT_EQ(st.files + st.dirs + st.errors, 0u);
}

// A wide tree: `folders` folders of `files` files each below the root.
std::string wideTree(const TempDir& tmp, int folders, int files) {
    const std::string root = (tmp / "wide").string();
    makeDir(root);
    for (int d = 0; d < folders; ++d) {
        const std::string dir = root + "/d" + std::to_string(d);
        makeDir(dir);
        for (int f = 0; f < files; ++f) makeFile(dir + "/f" + std::to_string(f));
    }
    return root;
}

// fetch_add(1) + 1 == limit is true for exactly one call, the 20th folder, so the stop flag is set
// once even with several workers calling at once.
struct StopAfter {
    fidx* h;
    std::atomic<int> calls{0};
    int limit;
    static void hook(void* ctx, const char*) {
        auto* self = static_cast<StopAfter*>(ctx);
        if (self->calls.fetch_add(1) + 1 == self->limit) fidx_scan_control(self->h, 1, 0);
    }
};

TEST(Scan, StopFlagDuringTheScanEndsItEarly) {
    TempDir tmp;
    const std::string root = wideTree(tmp, 400, 2);
    Index h = newIndex();
    StopAfter stop{h.get(), {}, 20};
    fidx_set_dir_hook(h.get(), StopAfter::hook, &stop);
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 4, nullptr), 0);
    // The full tree is 1 + 400 + 800 = 1201 entries; the bound 801 fails unless a large share of
    // the folders is never read.
    EXPECT_LT(fidx_count(h.get()), 1u + 400 + 800 / 2) << "most folders were dropped unread";
    // Workers already inside folders may still call the hook after the flag is set, so the bound
    // is looser than the limit of 20.
    EXPECT_LT(stop.calls.load(), 60);
}

TEST(Scan, TinyCapacityCountsErrorsAndVisitsNoSubfolders) {
    TempDir tmp;
    const std::string root = wideTree(tmp, 30, 5);
    // Room for 20 entries, fewer than the 30 folders below the root.
    Index h = newIndex(20, 1 << 20);
    scan_stats st{};
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 4, &st), 0);
    // A folder's listing goes in whole or not at all: root plus 30 does not fit into 20, so only
    // the root is there, and the refused listing counts one error.
    EXPECT_EQ(fidx_count(h.get()), 1u) << "the root's 30 folders do not fit";
    EXPECT_EQ(st.errors, 1u);
    EXPECT_NE(fidx_overflowed(h.get()), 0u);

    Index roomForSome = newIndex(50, 1 << 20);
    // With 50 slots: the root and its 30 folders take 31, three 5-file folders bring it to 46, and
    // a fourth would need 51, so 27 listings are refused. The expected 27, not 28, shows st is
    // reset by each scan.
    ASSERT_EQ(fidx_scan(roomForSome.get(), root.c_str(), 4, &st), 0);
    EXPECT_EQ(fidx_count(roomForSome.get()), 1u + 30 + 3 * 5) << "three folders fit, the rest are refused";
    EXPECT_EQ(st.errors, 27u);
    EXPECT_EQ(contiguityFault(roomForSome.get()), "");
}

TEST(Scan, OverlappingScansUnderOneHandleStayApart) {
    TempDir tmp;
    const std::string root = (tmp / "two").string();
    for (const char* d : {"", "/A", "/B"}) makeDir(root + d);
    std::vector<std::string> expected;
    for (const char* side : {"/A", "/B"})
        for (int d = 0; d < 40; ++d) {
            const std::string dir = root + side + "/d" + std::to_string(d);
            makeDir(dir);
            expected.push_back(dir);
            for (int f = 0; f < 3; ++f) {
                makeFile(dir + "/f" + std::to_string(f));
                expected.push_back(dir + "/f" + std::to_string(f));
            }
        }
    Index h = newIndex();
    const std::string a = root + "/A", b = root + "/B";
    const char* excl[] = {a.c_str(), b.c_str()};
    fidx_set_excludes(h.get(), excl, 2);
    // The first pass records A and B but excludes their contents, leaving 3 entries; the
    // exclusions are then cleared for the subtree scans.
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 1, nullptr), 0);
    ASSERT_EQ(fidx_count(h.get()), 3u);
    fidx_set_excludes(h.get(), nullptr, 0);
    const uint32_t ea = find(h.get(), a), eb = find(h.get(), b);
    scan_stats sa{}, sb{};
    // Two subtree scans run at once on one handle, four workers each; each must hang its entries
    // under its own parent and fill only its own stats.
    std::thread ta([&] { EXPECT_EQ(fidx_scan_under(h.get(), a.c_str(), ea, 0, 4, &sa), 0); });
    std::thread tb([&] { EXPECT_EQ(fidx_scan_under(h.get(), b.c_str(), eb, 0, 4, &sb), 0); });
    ta.join();
    tb.join();
    // A alone has 40 folders and B alone 120 files, so neither stats object received the other
    // scan's counts.
    EXPECT_EQ(sa.dirs, 40u);
    EXPECT_EQ(sb.files, 120u);
    std::vector<std::string> got;
    for (const Seen& s : indexed(h.get())) got.push_back(s.path);
    std::sort(expected.begin(), expected.end());
    // indexed() also returns the first scan's A and B entries, so they join the expected paths
    // before sorting again.
    expected.push_back(a);
    expected.push_back(b);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(contiguityFault(h.get()), "");
}

TEST(Scan, ScanUnderRefusesLinksFilesAndUnknownEntries) {
    TempDir tmp;
    makeDir((tmp / "real").string());
    ASSERT_EQ(symlink("real", (tmp / "link").c_str()), 0);
    makeFile((tmp / "file").string());
    Index h = newIndex();
    ASSERT_EQ(fidx_scan(h.get(), tmp.path().c_str(), 1, nullptr), 0);
    struct Case {
        std::string path;
        uint32_t entry;
        int error;
    };
    // The link names a folder but is never followed, so it is ENOTDIR like the file; a missing
    // path gives ENOENT; entry 99 is beyond the four entries and gives EINVAL.
    for (const Case& c : {Case{(tmp / "link").string(), 0, ENOTDIR}, Case{(tmp / "file").string(), 0, ENOTDIR},
                          Case{(tmp / "gone").string(), 0, ENOENT}, Case{(tmp / "real").string(), 99, EINVAL}}) {
        errno = 0;
        EXPECT_EQ(fidx_scan_under(h.get(), c.path.c_str(), c.entry, 0, 1, nullptr), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

TEST(Scan, RootThatCannotBeOpenedAddsNothing) {
    TempDir tmp;
    makeFile((tmp / "file").string());
    Index h = newIndex();
    for (const std::string& p : {(tmp / "file").string(), (tmp / "missing").string()}) {
        scan_stats st{};
        // Presetting dirs to 5 shows the stats are cleared even when the root cannot be opened.
        st.dirs = 5;
        EXPECT_EQ(fidx_scan(h.get(), p.c_str(), 1, &st), -1);
        EXPECT_EQ(st.dirs, 0u);
    }
    // Neither failed scan left a root entry.
    EXPECT_EQ(fidx_count(h.get()), 0u);
}

TEST(Scan, FolderHookSeesEveryFolderBeforeItIsRead) {
    TempDir tmp;
    const std::string root = wideTree(tmp, 25, 1);
    makeDir(root + "/d3/sub");
    struct Hook {
        std::mutex m;
        std::multiset<std::string> seen;
        static void call(void* ctx, const char* path) {
            auto* self = static_cast<Hook*>(ctx);
            // Creating a file in the folder from within the hook and then finding it in the index
            // proves the hook runs before the folder is listed.
            makeFile(std::string(path) + "/hooked");
            std::lock_guard lock(self->m);
            self->seen.insert(path);
        }
    } hook;
    Index h = newIndex();
    fidx_set_dir_hook(h.get(), Hook::call, &hook);
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 8, nullptr), 0);
    // The root counts as a listed folder; a multiset makes any second call for the same folder
    // fail the comparison.
    std::multiset<std::string> folders = {root};
    for (uint32_t e = 1; e < fidx_count(h.get()); ++e)
        if (h->flags[e] & FIDX_FOLDER) folders.insert(pathOf(h.get(), e));
    EXPECT_EQ(hook.seen, folders) << "once per listed folder";
    for (const std::string& f : folders) EXPECT_NE(find(h.get(), f + "/hooked"), FIDX_NONE) << f;

    fidx_listing l{};
    ASSERT_EQ(fidx_list(h.get(), (root + "/d3/sub").c_str(), 0, &l), 0);
    // Two calls for "sub": one while scanning, one from fidx_list.
    EXPECT_EQ(hook.seen.count(root + "/d3/sub"), 2u) << "fidx_list calls the hook too";
    fidx_listing_free(&l);
}

TEST(Scan, UnsearchableFoldersCountErrors) {
    // Setting up the permissions and switching uid both need root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare folders for an unprivileged uid";
    // The fixture must be reachable by the unprivileged uid: a folder of its own under /tmp.
    char base[] = "/tmp/quorvanta-perm-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    // mkdtemp creates the folder 0700; it is widened so the unprivileged uid can reach its
    // contents.
    chmod(base, 0755);
    const std::string root = base;
    for (const char* d : {"/locked", "/listonly", "/listonly/sub", "/open"}) makeDir(root + d);
    for (const char* f : {"/listonly/a.txt", "/open/b.txt"}) makeFile(root + f, 10);
    // "locked" with mode 0 cannot be opened; "listonly" at 0444 can be listed but not searched, so
    // its entries cannot be statted and "sub" below it cannot be opened.
    chmod((root + "/locked").c_str(), 0);
    chmod((root + "/listonly").c_str(), 0444);
    const quorvanta::test::ChildOutcome child = quorvanta::test::runInChild([&]() -> std::string {
        // The gid is dropped first, since after setuid the process could no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) return "SKIP: cannot drop to uid 65534";
        Index h = newIndex();
        struct Told {
            std::mutex lock;
            std::set<std::string> folders;  // "<path> <errno>"
            static void call(void* ctx, const char* path, int error) {
                auto* told = static_cast<Told*>(ctx);
                std::lock_guard guard(told->lock);
                told->folders.insert(std::string(path) + " " + std::to_string(error));
            }
        } told;
        fidx_set_unread_hook(h.get(), Told::call, &told);
        scan_stats st{};
        if (fidx_scan(h.get(), root.c_str(), 2, &st) != 0) return "scan failed";
        std::string out;
        // locked: not opened (1); listonly: entries without statx (1); listonly/sub: not opened (1).
        if (st.errors != 3) out += "errors " + std::to_string(st.errors) + "; ";
        const std::set<std::string> named = {root + "/listonly " + std::to_string(EACCES),
                                             root + "/listonly/sub " + std::to_string(EACCES),
                                             root + "/locked " + std::to_string(EACCES)};
        if (told.folders != named) out += "named " + std::to_string(told.folders.size()) + " folders; ";
        // A subtree scan whose starting folder cannot be opened names it too.
        told.folders.clear();
        const uint32_t locked = find(h.get(), root + "/locked");
        if (fidx_scan_under(h.get(), (root + "/locked").c_str(), locked, 0, 1, nullptr) != -1 ||
            told.folders != std::set<std::string>{root + "/locked " + std::to_string(EACCES)})
            out += "subtree scan of locked; ";
        const uint32_t a = find(h.get(), root + "/listonly/a.txt");
        const uint32_t sub = find(h.get(), root + "/listonly/sub");
        // An entry that could not be statted is still recorded, with size, time and flags all
        // zero; "sub" still carries FIDX_FOLDER.
        if (a == FIDX_NONE || h->size[a] != 0 || h->mtime[a] != 0 || h->flags[a] != 0) out += "a.txt wrong; ";
        if (sub == FIDX_NONE || h->flags[sub] != FIDX_FOLDER) out += "sub wrong; ";
        const uint32_t b = find(h.get(), root + "/open/b.txt");
        if (b == FIDX_NONE || h->size[b] != 10) out += "b.txt wrong; ";
        return out;
    });
    // Permissions are restored in the parent so remove_all can delete the tree.
    chmod((root + "/locked").c_str(), 0755);
    chmod((root + "/listonly").c_str(), 0755);
    std::filesystem::remove_all(root);
    ASSERT_TRUE(child.succeeded) << child.output;
    if (child.output.rfind("SKIP", 0) == 0) GTEST_SKIP() << child.output;
    EXPECT_EQ(child.output, "");
}

// Removes a tree whose paths may be longer than PATH_MAX.
void removeTreeAt(int dirfd, const char* name) {
    // Opening by name relative to the parent descriptor keeps each call short of PATH_MAX;
    // O_NOFOLLOW means a link is removed as a link and never descended.
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<std::string> names;
        // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate
        // is handed over and fd stays open for unlinkat.
        if (DIR* d = fdopendir(dup(fd))) {
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
            closedir(d);
        }
        for (const std::string& n : names)
            if (unlinkat(fd, n.c_str(), 0) != 0) removeTreeAt(fd, n.c_str());
        close(fd);
    }
    // The folder is removed last, once emptied; a failure here is ignored.
    unlinkat(dirfd, name, AT_REMOVEDIR);
}

// Scans with standard error captured, the folder hook set as given; gives what was written to it.
std::string scanCapturingStderr(const std::string& root, scan_stats& st, fidx_dir_hook hook = nullptr,
                                void* hookCtx = nullptr) {
    TempDir out;
    const std::string file = (out / "stderr").string();
    // Flushing before the redirect keeps earlier buffered output out of the file; flushing after
    // it gets all of the scan's output in before fd 2 is restored.
    fflush(stderr);
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // fd 2 now refers to the file, so the original open descriptor is no longer needed.
    dup2(fd, 2);
    close(fd);
    Index h = newIndex();
    fidx_set_dir_hook(h.get(), hook, hookCtx);
    // The return value is not checked; callers judge by st and by the captured text.
    fidx_scan(h.get(), root.c_str(), 2, &st);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return quorvanta::test::readFile(file);
}

TEST(Scan, FolderThatCannotBeOpenedCountsAnErrorAndIsReportedWhenVerbose) {
    TempDir tmp;
    const std::string root = (tmp / "r").string();
    for (const char* d : {"", "/ok", "/swapped"}) makeDir(root + d);
    makeFile(root + "/swapped/inside");
    // Just before the scan opens it, "swapped" becomes a link to the folder it was: a link is never
    // followed below the root, so the folder cannot be opened as one.
    struct Swap {
        std::string path;
        // Only the target folder is swapped, inside the hook, so the scan then finds a link where
        // it expects a folder.
        static void call(void* ctx, const char* path) {
            const std::string& folder = static_cast<Swap*>(ctx)->path;
            if (folder != path) return;
            check(rename(path, (folder + ".was").c_str()) == 0, "rename");
            check(symlink("swapped.was", path) == 0, "symlink");
        }
        void undo() const {
            unlink(path.c_str());
            rename((path + ".was").c_str(), path.c_str());
        }
    } swap{root + "/swapped"};

    scan_stats st{};
    {
        // With verbose off, the failure is still counted in st.errors but nothing is written.
        quorvanta::test::VerboseOverride quiet(false);
        EXPECT_EQ(scanCapturingStderr(root, st, Swap::call, &swap), "") << "nothing printed without the variable";
        EXPECT_EQ(st.errors, 1u);
        // The swap is undone so the verbose run below starts from the same tree and swaps again.
        swap.undo();
    }
    quorvanta::test::VerboseOverride verbose(true);
    const std::string printed = scanCapturingStderr(root, st, Swap::call, &swap);
    swap.undo();
    EXPECT_EQ(st.errors, 1u);
    // The report line is "open <path>: <strerror text>" followed by a newline.
    EXPECT_EQ(printed, "open " + root + "/swapped: Not a directory\n");
}

TEST(Scan, FoldersDeeperThanPathMaxAreReadWithoutAWord) {
    TempDir tmp;
    const std::string root = (tmp / "deep").string();
    makeDir(root);
    std::string path = root;
    uint64_t folders = 0;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The chain is built with mkdirat and openat because its full path grows past PATH_MAX; each
    // level adds 201 characters of a new letter, and the loop stops once the path reaches 4200
    // characters.
    for (char level = 'a'; path.size() < 4200; ++level, ++folders) {  // past PATH_MAX, built by descriptors
        const std::string part(200, level);                           // distinct names: no loop guard
        ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        path += "/" + part;
    }
    ASSERT_EQ(mkdirat(fd, "last", 0755), 0);
    close(fd);

    quorvanta::test::VerboseOverride verbose(true);
    scan_stats st{};
    EXPECT_EQ(scanCapturingStderr(root, st), "");
    EXPECT_EQ(st.errors, 0u);
    // The chain's folders plus "last"; the root itself is not counted in dirs.
    EXPECT_EQ(st.dirs, folders + 1) << "every folder, those below PATH_MAX included";
    // The tree is removed by descriptors because its paths are longer than PATH_MAX.
    removeTreeAt(AT_FDCWD, root.c_str());
}

TEST(Scan, OtherMountsAreRecordedNotEntered) {
    TempDir tmp;
    const std::string root = (tmp / "m").string();
    for (const char* d : {"", "/tmpfs", "/src", "/src/inner", "/bind"}) makeDir(root + d);
    makeFile(root + "/src/file");
    const quorvanta::test::ChildOutcome child = quorvanta::test::runInChild([&]() -> std::string {
        // A new mount namespace keeps these mounts inside the child process.
        if (unshare(CLONE_NEWNS) != 0) return std::string("SKIP: unshare(CLONE_NEWNS): ") + strerror(errno);
        // Making every mount private stops the new mounts from propagating outside this namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "SKIP: cannot make mounts private";
        if (mount("tmpfs", (root + "/tmpfs").c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("SKIP: mount tmpfs: ") + strerror(errno);
        // A bind mount shows the same file system at another place; it must still be treated as
        // another mount and not entered.
        if (mount((root + "/src").c_str(), (root + "/bind").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("SKIP: bind mount: ") + strerror(errno);
        makeDir(root + "/tmpfs/in");
        makeFile(root + "/tmpfs/in/x");
        std::string out;
        Index h = newIndex();
        if (fidx_scan(h.get(), root.c_str(), 4, nullptr) != 0) return "scan failed";
        for (const char* d : {"/tmpfs", "/bind"}) {
            const uint32_t e = find(h.get(), root + d);
            // In the index a mount point carries only FIDX_FOLDER and must have no children.
            if (e == FIDX_NONE || h->flags[e] != FIDX_FOLDER)
                out += std::string(d) + " not recorded as a folder; ";
            else if (childCount(h.get(), e) != 0)
                out += std::string(d) + " was entered; ";
        }
        // "src" is an ordinary folder and must hold its two entries, "inner" and "file".
        if (childCount(h.get(), find(h.get(), root + "/src")) != 2) out += "src not entered; ";

        fidx_listing l{};
        // fidx_list with a null handle still lists; its records mark mount points with
        // FIDX_OTHER_DEVICE.
        if (fidx_list(nullptr, root.c_str(), 0, &l) != 0) return out + "list failed";
        for (uint32_t i = 0; i < l.count; ++i) {
            const std::string name = reinterpret_cast<const char*>(l.names + l.recs[i].name);
            const bool other = l.recs[i].flags & FIDX_OTHER_DEVICE;
            if (other != (name == "tmpfs" || name == "bind")) out += "list flag of " + name + " wrong; ";
        }
        fidx_listing_free(&l);
        // Inside the tmpfs, "in" is on the same device as the listed folder, so it must be a plain
        // folder without FIDX_OTHER_DEVICE.
        if (fidx_list(nullptr, (root + "/tmpfs").c_str(), 0, &l) != 0 || l.count != 1 || l.recs[0].flags != FIDX_FOLDER)
            out += "listing inside the tmpfs is judged against the wrong folder; ";
        fidx_listing_free(&l);
        return out;
    });
    ASSERT_TRUE(child.succeeded) << child.output;
    if (child.output.rfind("SKIP", 0) == 0) GTEST_SKIP() << child.output;
    EXPECT_EQ(child.output, "");
}

}  // namespace
}  // namespace quorvanta::index_engine::test
