// A seeded random tree scanned with 1, 8 and 1,000 threads must equal an independent walk.
#include "tests/QuorvantaCore/index_engine/TreeFixture.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <limits.h>

#include <random>
#include <set>

namespace quorvanta::index_engine::test {
namespace {

// The oracle's junk test is an exact match of each path component against this set. It works here
// because RandomTree only makes the junk names "Thumbs.db", "._meta" and "$RECYCLE.BIN", all of
// which are listed.
const std::set<std::string> kJunkNames = {"Thumbs.db", "._meta", ".DS_Store", "desktop.INI", "$RECYCLE.BIN"};

// Random tree: folders, sparse files, times before 1970 and past 2^32 s, links to files and
// folders, FIFOs, hidden, junk, non-UTF-8 and newline names.
struct RandomTree {
    // Every choice comes from this one generator, so a fixed seed gives the same tree on each run,
    // as long as the order of calls to rng() stays the same.
    std::mt19937 rng;
    explicit RandomTree(unsigned seed) : rng(seed) {}
    // serial grows with every generated name, so numbered names are unique in the tree. Names
    // without a number can repeat, and fill() skips any path that already exists.
    int serial = 0;

    int64_t randomTime() {
        const int64_t choices[] = {-86400LL * 400, 0, 1000000000, 5000000000LL, 1700000000};
        return choices[rng() % 5];
    }

    std::string fileName() {
        const int n = serial++;
        // Cases 0 to 6 each come up one time in ten and the default three in ten; case 3 picks
        // between its two junk names by the parity of serial.
        switch (rng() % 10) {
            case 0:
                return ".hidden" + std::to_string(n);
            case 1:
                // The leading bytes are 0x80 or above, which gives the name FIDX_NON_ASCII in the
                // oracle.
                return std::string("\xff\xfe") + std::to_string(n) + ".Bin";
            case 2:
                return "new\nline" + std::to_string(n) + ".txt";
            case 3:
                return n % 2 ? "Thumbs.db" : "._meta";
            case 4:
                // Only the text after the last dot counts, so this name's extension is "gz",
                // lowercased.
                return "archive" + std::to_string(n) + ".TAR.GZ";
            case 5:
                return "caf\xc3\xa9" + std::to_string(n) + ".mp3";
            case 6:
                return "noext" + std::to_string(n);
            default:
                return "Photo" + std::to_string(n) + ".JPG";
        }
    }

    // One folder in eight is "$RECYCLE.BIN", which marks its whole subtree junk, because every
    // component of a path is checked.
    std::string folderName() {
        const int n = serial++;
        switch (rng() % 8) {
            case 0:
                return ".hid" + std::to_string(n);
            case 1:
                return "$RECYCLE.BIN";
            case 2:
                return "x" + std::to_string(n) + ".app";
            default:
                return "dir" + std::to_string(n);
        }
    }

    // Each folder gets 0 to 6 files, maybe a FIFO, maybe a link, and above depth 4 up to three
    // subfolders filled recursively.
    void fill(const std::string& dir, int depth) {
        std::vector<std::string> made;
        const int files = rng() % 7;
        for (int i = 0; i < files; ++i) {
            const std::string p = dir + "/" + fileName();
            // A repeated unnumbered name would hit an existing path, so it is skipped and never
            // overwritten.
            if (access(p.c_str(), F_OK) == 0) continue;
            makeFile(p, rng() % 3 ? rng() % 100000 : (uint64_t{1} << 33) + rng() % 1000);
            made.push_back(p);
        }
        if (rng() % 3 == 0) {
            const std::string p = dir + "/fifo" + std::to_string(serial++);
            check(mkfifo(p.c_str(), 0644) == 0, "mkfifo");
            made.push_back(p);
        }
        if (rng() % 3 == 0) {
            const std::string p = dir + "/link" + std::to_string(serial++);
            // The link targets either ".." (a folder) or an absolute file; the walk must record it
            // without following it.
            check(symlink(rng() % 2 ? ".." : "/etc/hostname", p.c_str()) == 0, "symlink");
            made.push_back(p);
        }
        // No subfolders at depth 4 keeps the tree finite; the extra top-level folders start at
        // depth 1.
        const int dirs = depth < 4 ? rng() % 4 : 0;
        for (int i = 0; i < dirs; ++i) {
            const std::string p = dir + "/" + folderName();
            if (access(p.c_str(), F_OK) == 0) continue;
            makeDir(p);
            fill(p, depth + 1);
            made.push_back(p);
        }
        // Times are set only after everything in the folder exists, since adding an entry to a
        // folder would change its mtime again.
        for (const std::string& p : made) setTimes(p, randomTime());
    }
};

// The independent walk.
struct Walk {
    // Static members, because the nftw callback gets no context pointer; of() sets them before
    // each walk, so only one walk can run at a time.
    static inline std::string root;
    static inline std::vector<Seen>* out;
    static inline scan_stats* stats;

    // Level 0 is the root, which the scan stores as entry 0 under its full name and the test
    // checks on its own.
    static int visit(const char* path, const struct stat*, int, struct FTW* ftw) {
        if (ftw->level == 0) return 0;
        struct statx sx;
        // A nonzero return makes nftw end the whole walk.
        if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_ALL, &sx) != 0) return 1;
        const std::string p = path;
        const std::string rel = p.substr(root.size() + 1);
        uint8_t flags = 0;
        size_t start = 0;
        // Hidden and junk are inherited: every component below the root is tested, so
        // "dir3/.hid5/Photo7.JPG" is hidden; the root's own name is left out because rel starts
        // below it.
        while (true) {
            const size_t slash = rel.find('/', start);
            const std::string comp = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (comp[0] == '.') flags |= FIDX_HIDDEN;
            if (kJunkNames.count(comp)) flags |= FIDX_JUNK;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        const std::string name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
        // Only the last component decides FIDX_NON_ASCII.
        for (unsigned char c : name)
            if (c >= 0x80) flags |= FIDX_NON_ASCII;
        Seen s{p, '-', 0, 0, 0, 0, ""};
        if (S_ISDIR(sx.stx_mode)) {
            s.kind = 'd';
            flags |= FIDX_FOLDER;
            ++stats->dirs;
        } else if (S_ISREG(sx.stx_mode)) {
            s.size = sx.stx_size;
            ++stats->files;
            stats->bytes += s.size;
        } else {
            if (S_ISLNK(sx.stx_mode)) {
                s.kind = 'l';
                flags |= FIDX_SYMLINK;
            }
            ++stats->other;
        }
        // Times are kept as 32-bit seconds: negatives become 0 and anything larger saturates, so
        // 5000000000 becomes 4294967295.
        auto clamp = [](int64_t t) { return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 0xFFFFFFFFLL)); };
        s.mtime = clamp(sx.stx_mtime.tv_sec);
        // Birth time is used only when the file system reports it in stx_mask; otherwise it is 0.
        s.ctime = sx.stx_mask & STATX_BTIME ? clamp(sx.stx_btime.tv_sec) : 0;
        s.flags = flags;
        // Folders have no extension; the dot must not be first (".hidden3" has none) and must be
        // followed by 1 to 15 characters, lowercased, so "archive4.TAR.GZ" gives "gz".
        const size_t dot = name.rfind('.');
        if (s.kind != 'd' && dot != std::string::npos && dot != 0 && dot + 1 < name.size() &&
            name.size() - dot - 1 <= 15) {
            s.ext = name.substr(dot + 1);
            for (char& c : s.ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        out->push_back(s);
        return 0;
    }

    static std::vector<Seen> of(const std::string& r, scan_stats& st) {
        std::vector<Seen> seen;
        root = r;
        out = &seen;
        stats = &st;
        nftw(r.c_str(), visit, 64, FTW_PHYS);
        std::sort(seen.begin(), seen.end());
        return seen;
    }
};

TEST(ScanOracle, EqualsAnIndependentWalkForAnyThreadCount) {
    quorvanta::test::TempDir tmp;
    const std::string root = (tmp / "tree").string();
    makeDir(root);
    RandomTree tree(20261210);
    tree.fill(root, 0);
    for (int extra = 0; extra < 12; ++extra) {  // a wider top level so that many workers get work
        const std::string p = root + "/top" + std::to_string(extra);
        makeDir(p);
        tree.fill(p, 1);
    }
    scan_stats expectedStats{};
    const std::vector<Seen> expected = Walk::of(root, expectedStats);
    // Stops the test early if the seed gives too small a tree to mean anything.
    ASSERT_GT(expected.size(), 300u);
    // The fixture holds every kind of case it is meant to.
    auto any = [&](auto pred) { return std::any_of(expected.begin(), expected.end(), pred); };
    // These checks are on the fixture, not the scan: they fail if a change to the seed or
    // generator drops an edge case.
    EXPECT_TRUE(any([](const Seen& s) { return s.mtime == 0xFFFFFFFFu; })) << "a time past 2^32 s";
    EXPECT_TRUE(any([](const Seen& s) { return s.kind == 'l'; })) << "a symbolic link";
    EXPECT_TRUE(any([](const Seen& s) { return s.size > 0xFFFFFFFFu; })) << "a file over 4 GiB";
    for (uint8_t flag : {FIDX_HIDDEN, FIDX_JUNK, FIDX_NON_ASCII})
        EXPECT_TRUE(any([flag](const Seen& s) { return s.flags & flag; })) << "flag " << int(flag);
    EXPECT_TRUE(any([](const Seen& s) { return s.path.find('\n') != std::string::npos; })) << "a newline name";

    // 1000 is above the 256-worker cap; the result must be the same whatever the number of workers
    // or their timing.
    for (int threads : {1, 8, 1000}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Index h = newIndex();
        scan_stats stats{};
        stats.errors = 99;  // overwritten, not added to
        ASSERT_EQ(fidx_scan(h.get(), root.c_str(), threads, &stats), 0);
        const std::vector<Seen> got = indexed(h.get());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "at " << i;
        EXPECT_EQ(stats.files, expectedStats.files);
        EXPECT_EQ(stats.dirs, expectedStats.dirs);
        EXPECT_EQ(stats.other, expectedStats.other);
        EXPECT_EQ(stats.bytes, expectedStats.bytes);
        EXPECT_EQ(stats.errors, 0u);
        EXPECT_EQ(stats.enoent, 0u);
        EXPECT_EQ(stats.nested, 0u);
        EXPECT_EQ(contiguityFault(h.get()), "");
        // Entry 0 is the root: a folder marked FIDX_ROOT, named exactly as the path was passed.
        EXPECT_EQ(h->flags[0], FIDX_FOLDER | FIDX_ROOT);
        EXPECT_EQ(nameOf(h.get(), 0), root);
    }
}

// The entries below the roots as walkByDescriptors writes them: full paths, a folder's with "/".
std::set<std::string> indexedPaths(const fidx* h) {
    std::set<std::string> out;
    // A folder gets a trailing "/", matching the form walkByDescriptors gives, so folders and
    // files with the same name stay apart.
    for (const Seen& s : indexed(h)) out.insert(s.path + (s.kind == 'd' ? "/" : ""));
    return out;
}

// A chain of folders whose paths pass PATH_MAX halfway down, with files along it and a small
// branching tree at its end: every folder below PATH_MAX is opened by its name in its parent.
TEST(ScanOracle, ReachesFoldersDeeperThanPathMax) {
    quorvanta::test::TempDir tmp;
    const std::string root = (tmp / "deep").string();
    makeDir(root);
    const auto end = quorvanta::test::DeepFolder::chain(root, 24, 250);
    // Requires the chain's end to be over 1000 bytes past PATH_MAX, so that full paths cannot
    // reach it.
    ASSERT_GT(end.path().size(), std::size_t{PATH_MAX} + 1000);
    for (int k = 0; k < 3; ++k) {
        const auto branch = end.folder("branch" + std::to_string(k));
        branch.file("a.txt", "abc");
        branch.file(".hidden");
        branch.folder("inner").file("b.mp3", "12345");
    }
    end.file("leaf.txt", "deep");
    end.link("up", "..");
    const std::set<std::string> expected = quorvanta::test::walkByDescriptors(root);
    // 24 entries from the chain, three branches of 5 (the branch, a.txt, .hidden, inner,
    // inner/b.mp3), and leaf.txt plus the "up" link.
    ASSERT_EQ(expected.size(), 24u + 3 * 5 + 2);

    for (int threads : {1, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Index h = newIndex();
        scan_stats stats{};
        ASSERT_EQ(fidx_scan(h.get(), root.c_str(), threads, &stats), 0);
        EXPECT_EQ(indexedPaths(h.get()), expected);
        EXPECT_EQ(stats.errors, 0u) << "nothing that could not be read";
        EXPECT_EQ(stats.files + stats.dirs + stats.other, expected.size());
        // Each branch has 3 + 5 bytes of file content and leaf.txt 4: 3 × 8 + 4 = 28.
        EXPECT_EQ(stats.bytes, 3u * (3 + 5) + 4);
    }

    // Listing one such folder again and scanning below it work by its full path too.
    Index h = newIndex();
    // A null stats pointer is accepted.
    ASSERT_EQ(fidx_scan(h.get(), root.c_str(), 2, nullptr), 0);
    fidx_listing listing{};
    ASSERT_EQ(fidx_list(h.get(), end.path().c_str(), 0, &listing), 0) << std::strerror(errno);
    // The three branches plus leaf.txt and the "up" link.
    EXPECT_EQ(listing.count, 3u + 2);
    fidx_listing_free(&listing);
    const uint32_t before = fidx_count(h.get());
    const uint32_t branch = [&] {
        for (uint32_t e = 0; e < before; ++e)
            if (pathOf(h.get(), e) == end.path() + "/branch0") return e;
        return FIDX_NONE;
    }();
    ASSERT_NE(branch, FIDX_NONE);
    // branch0's children from the first scan are still there, yet the count grows by 4, so the
    // subtree scan appends new entries and does not replace the old ones.
    ASSERT_EQ(fidx_scan_under(h.get(), (end.path() + "/branch0").c_str(), branch, 0, 2, nullptr), 0);
    EXPECT_EQ(fidx_count(h.get()), before + 4) << "its three entries and the one of inner";
}

}  // namespace
}  // namespace quorvanta::index_engine::test
