// build, printHits and dump: the shared routines that put a volume index behind a subcommand.
#include "quorvanta_cli/Shared.h"
#include "quorvanta_cli/Tool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>

namespace quorvanta::cli {
namespace {

using quorvanta::test::TempDir;

// Runs build() with the given arguments; the status is 0 when it returned an index.
struct Built {
    // Stays null when build() ended the run by throwing RunEnd.
    std::shared_ptr<core::VolumeIndex> index;
    std::string out, err;
    int status = 0;
};
// Captures both streams of a Cli made from args, so tests see exactly what build() printed; a
// RunEnd's status is kept, and any other exception reaches the test.
Built runBuild(std::vector<std::string> args, const std::vector<std::string>& roots) {
    std::ostringstream out, err;
    Cli cli{Args(std::move(args)), out, err};
    Built built;
    try {
        built.index = build(cli, roots);
    } catch (const RunEnd& end) {
        built.status = end.status;
    }
    built.out = out.str();
    built.err = err.str();
    return built;
}

// A linear search by full path, because the tests find entries by name, not by position.
std::optional<std::uint32_t> entryOf(const core::VolumeIndex& index, const std::string& path) {
    for (std::uint32_t i = 0; i < index.count(); ++i)
        if (index.path(i) == path) return i;
    return std::nullopt;
}

struct Trees {
    TempDir a, b;
    // x.txt of 3 bytes, an empty dot-named file inside a folder, and y.bin of 5 bytes, spread over
    // two roots.
    Trees() {
        a.write("x.txt", "abc");
        a.write("sub/.hidden", "");
        b.write("y.bin", "12345");
    }
    std::string ra() const { return a.path().string(); }
    std::string rb() const { return b.path().string(); }
};

TEST(CliIndexRoutines, BuildIndexesEveryRootAndReportsOnStandardError) {
    Trees trees;
    const auto built = runBuild({"search", "q", "--threads", "2"}, {trees.ra(), trees.rb()});
    ASSERT_EQ(built.status, 0) << built.out;
    ASSERT_TRUE(built.index);
    EXPECT_EQ(built.index->count(), 6u) << "two roots, x.txt, sub, sub/.hidden, y.bin";
    EXPECT_EQ(built.out, "") << "standard output stays for the command's results";
    // The regex accepts any timing and RSS, but it fixes the entry count, zero errors and two
    // decimals for each figure.
    const std::regex summary(
        "indexed 6 entries in [0-9]+\\.[0-9]{2} s \\(errors 0, enoent 0, nested skipped 0\\); "
        "arrays ([0-9]+\\.[0-9]{2}) B/entry, rss [0-9]+\\.[0-9]{2} MB\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(built.err, match, summary)) << built.err;
    // The B/entry figure is arrayBytes divided by the 6 entries and printed by fmt; for example,
    // 600 bytes would read as fmt(100.0).
    EXPECT_EQ(match[1], fmt(static_cast<double>(built.index->arrayBytes()) / 6));
}

TEST(CliIndexRoutines, BuildFailureEndsTheRunWithItsErrorLine) {
    Trees trees;
    const struct {
        std::string missing;
        std::string printed;
    } cases[] = {
        {trees.ra() + "/none", trees.ra() + "/none"},
        {trees.ra() + "/we\"ird\\name", trees.ra() + "/we\\\"ird\\\\name"},
    };
    for (const auto& c : cases) {
        // rb exists and comes first, so the failure comes from the second root and no index is
        // returned at all.
        const auto built = runBuild({"search"}, {trees.rb(), c.missing});
        EXPECT_EQ(built.status, 1) << c.missing;
        EXPECT_FALSE(built.index);
        // Standard output quotes the path with its double quotes and backslashes escaped, as the
        // odd name shows; standard error prints the path raw.
        EXPECT_EQ(built.out, "error: cannotOpen(\"" + c.printed + "\")\n");
        EXPECT_EQ(built.err, "quorvanta-cli: cannot open " + c.missing + ": No such file or directory\n")
            << "the reason on standard error, and no summary after a failure";
    }
}

TEST(CliIndexRoutines, PrintHitsInTheGivenOrder) {
    Trees trees;
    const auto built = runBuild({}, {trees.ra()});
    ASSERT_TRUE(built.index);
    const auto& index = *built.index;
    const auto file = entryOf(index, trees.ra() + "/x.txt");
    const auto folder = entryOf(index, trees.ra() + "/sub");
    const auto root = entryOf(index, trees.ra());
    ASSERT_TRUE(file && folder && root);
    std::ostringstream out;
    // Hits are printed in the order given, a duplicate twice; each line holds kind, size and path:
    // "d" with 0 for folders, "-" with the byte count for files.
    printHits(out, index, {*file, *root, *folder, *file});
    EXPECT_EQ(out.str(), "-\t3\t" + trees.ra() + "/x.txt\n" +    //
                             "d\t0\t" + trees.ra() + "\n" +      //
                             "d\t0\t" + trees.ra() + "/sub\n" +  //
                             "-\t3\t" + trees.ra() + "/x.txt\n");
    std::ostringstream none;
    printHits(none, index, {});
    EXPECT_EQ(none.str(), "");
}

TEST(CliIndexRoutines, DumpComparesIndexesWhateverTheirEntryOrder) {
    Trees trees;
    const auto ab = runBuild({}, {trees.ra(), trees.rb()});
    const auto ba = runBuild({}, {trees.rb(), trees.ra()});
    ASSERT_TRUE(ab.index && ba.index);
    // Roots given in opposite order put different paths first, so equal dumps below show that dump
    // ignores entry order.
    ASSERT_NE(ab.index->path(0), ba.index->path(0)) << "the two indexes should differ in entry order";
    const auto entries = dump(*ab.index);
    EXPECT_EQ(entries, dump(*ba.index));
    EXPECT_EQ(entries.size(), 6u);

    struct stat st {};
    // lstat gives the mtime seconds the line for x.txt must carry; ctime is read back from the
    // index.
    ASSERT_EQ(lstat((trees.a / "x.txt").c_str(), &st), 0);
    const auto x = entryOf(*ab.index, trees.ra() + "/x.txt");
    ASSERT_TRUE(x);
    // Dump lines have the form "path|n|size|mtime|ctime", with 0 as the second field for x.txt.
    const std::string xLine =
        trees.ra() + "/x.txt|0|3|" + std::to_string(st.st_mtim.tv_sec) + "|" + std::to_string(ab.index->ctime(*x));
    EXPECT_TRUE(entries.contains(xLine)) << xLine;
    EXPECT_TRUE(entries.contains(trees.ra() + "/sub/.hidden|2|0|" +
                                 std::to_string(ab.index->mtime(*entryOf(*ab.index, trees.ra() + "/sub/.hidden"))) +
                                 "|" +
                                 std::to_string(ab.index->ctime(*entryOf(*ab.index, trees.ra() + "/sub/.hidden")))));

    // An entry flagged deleted leaves the set, nothing else does.
    ab.index->s()->flags[*x] |= FIDX_DELETED;
    auto expected = entries;
    expected.erase(xLine);
    EXPECT_EQ(dump(*ab.index), expected);
}

}  // namespace
}  // namespace quorvanta::cli
