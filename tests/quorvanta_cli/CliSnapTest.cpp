// The snapshot commands end to end through the built tool: save, load, top and the event-log
// identity (CliSnapInspect), and reconcile and replay against a fresh scan (CliSnapCompare).
#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "tests/QuorvantaCore/index/RefreshTestSupport.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using core::test::FixtureTree;
using quorvanta::test::RunResult;
using quorvanta::test::TempDir;
using test::expectEachRunGives;
using test::lines;
using test::runCli;

using test::findCount;

// A fixture tree under a temporary folder, saved by snap-save to "s.idx" beside it.
struct Saved {
    // Declared first, so the folder exists before the tree and the snapshot path are built inside
    // it.
    TempDir dir;
    FixtureTree tree{(dir / "root").string()};
    fs::path snapshot = dir / "s.idx";
    // Kept rather than asserted here, so each test checks the save's status itself.
    RunResult save;

    Saved() {
        core::test::buildFixture(tree);
        // Two remix names that differ in case, one in each of two folders.
        tree.file("a/remix one.mp3", 3);
        tree.file("b/Remix two.flac", 4);
        save = runCli({"snap-save", tree.root(), snapshot.string(), "--threads", "2"});
    }
};

TEST(CliSnapInspect, SaveWritesALoadableSnapshot) {
    Saved s;
    ASSERT_EQ(s.save.status, 0) << s.save.out << s.save.err;
    const auto out = lines(s.save.out);
    // Exactly two lines: the timing line and the footprint line.
    ASSERT_EQ(out.size(), 2u) << s.save.out;
    std::smatch m;
    // Captures the entry count and the eventID, which are compared with the loaded snapshot below.
    ASSERT_TRUE(std::regex_match(out[0], m,
                                 std::regex("entries=([0-9]+) scan=[0-9.]+ s perms=[0-9.]+ s save=[0-9.]+ s "
                                            "file=[0-9]+\\.[0-9]{2} MB eventID=([0-9]+)")))
        << out[0];
    EXPECT_TRUE(std::regex_match(
        out[1], std::regex("footprint before save [0-9.]+ MB -> after [0-9.]+ MB \\([0-9.]+ MB per 1M entries\\)")))
        << out[1];

    const auto loaded = core::VolumeIndex::load(s.snapshot.string(), {});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::to_string(loaded->index->count()), m[1]);
    // The saved count equals every entry find lists, the root included.
    EXPECT_EQ(loaded->index->count(), findCount(s.tree.root(), {}));
    EXPECT_EQ(std::to_string(loaded->info.eventID), m[2]);
    EXPECT_EQ(loaded->info.root, s.tree.root());
    // A fresh save records an empty fseUUID and a zero exclHash.
    EXPECT_EQ(loaded->info.fseUUID, "");
    EXPECT_EQ(loaded->info.exclHash, 0u);
    // Only when no volume UUID can be read is "none" stored.
    if (!core::VolumeID::uuid(s.tree.root())) {
        EXPECT_EQ(loaded->info.uuid, "none");
    }
    // A fresh save leaves no stale permutation keys.
    EXPECT_TRUE(loaded->index->staleKeys().empty());

    // Files that cannot be written say why, and missing operands.
    struct Refused {
        fs::path file;
        std::string reason;
    };
    // A ".snap" name is refused as an invalid argument; a missing parent folder yields the
    // system's error text.
    for (const Refused& r : {Refused{s.dir / "t.snap", "Invalid argument"},
                             Refused{s.dir / "no-such-folder" / "t.idx", "No such file or directory"}}) {
        SCOPED_TRACE(r.file);
        const RunResult refused = runCli({"snap-save", s.tree.root(), r.file.string()});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "save failed\n");
        const std::string told = "quorvanta-cli: cannot write " + r.file.string() + ": " + r.reason + "\n";
        EXPECT_TRUE(refused.err.ends_with(told)) << refused.err;  // after the scan's summary
        // A refused save leaves no file behind.
        EXPECT_FALSE(fs::exists(r.file));
    }
    // Too few operands give the usage text and status 1.
    expectEachRunGives({{"snap-save"}, {"snap-save", s.tree.root()}}, 1,
                       "usage: quorvanta-cli snap-save <root> <file.idx>\n");
}

TEST(CliSnapInspect, LoadSearchesTheSnapshot) {
    Saved s;
    ASSERT_EQ(s.save.status, 0) << s.save.err;
    // Captures the entry count, the first search's hit count and the ordered result count.
    const std::regex shape(
        "load=[0-9.]+ ms entries=([0-9]+) tombstones=0 eventID=[0-9]+ first search=[0-9.]+ ms "
        "\\(([0-9]+) hits\\) ordered=[0-9.]+ ms \\((-?[0-9]+)\\)");
    // Case-insensitive find, so both "remix one" and "Remix two" count.
    const std::size_t remix = findCount(s.tree.root(), {"-iname", "*remix*"});
    const std::vector<std::pair<std::vector<std::string>, std::size_t>> cases = {
        {{}, remix},
        {{"--query", "remix"}, remix},
        {{"--query", "f"}, findCount(s.tree.root(), {"-iname", "*f*", "-mindepth", "1"})},
        {{"--query", "nothing-like-this"}, 0},
    };
    for (const auto& [query, hits] : cases) {
        std::vector<std::string> args = {"snap-load", s.snapshot.string()};
        args.insert(args.end(), query.begin(), query.end());
        const RunResult result = runCli(args);
        ASSERT_EQ(result.status, 0) << result.out;
        const auto out = lines(result.out);
        ASSERT_EQ(out.size(), 2u) << result.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[0], m, shape)) << out[0];
        EXPECT_EQ(m[1], std::to_string(findCount(s.tree.root(), {})));
        EXPECT_EQ(m[2], std::to_string(hits)) << result.out;
        // The ordered count is capped at 100: 250 hits would show 100, while 3 hits show 3.
        EXPECT_EQ(m[3], std::to_string(std::min<std::size_t>(hits, 100))) << result.out;
        EXPECT_TRUE(
            std::regex_match(out[1], std::regex("footprint=[0-9.]+ MB rss=[0-9.]+ MB; stale permutations: \\[\\]")))
            << out[1];
    }

    const RunResult error = runCli({"snap-load", s.snapshot.string(), "--query", "ext:"});
    EXPECT_EQ(error.status, 2);
    EXPECT_EQ(error.out, "query error: invalid(\"ext: needs a value\")\n");

    // Missing, truncated and absent snapshots.
    const std::string bytes = quorvanta::test::readFile(s.snapshot);
    // Half the bytes of a good snapshot must be refused just like a missing file.
    const fs::path truncated = s.dir.write("cut.idx", bytes.substr(0, bytes.size() / 2));
    for (const fs::path& bad : {s.dir / "missing.idx", truncated}) {
        const RunResult result = runCli({"snap-load", bad.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "cannot load " + bad.string() + "\n");
    }
    const RunResult usage = runCli({"snap-load"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "usage: quorvanta-cli snap-load <file.idx> [--query q]\n");
}

TEST(CliSnapInspect, TopFoldersAndDepth) {
    TempDir dir;
    FixtureTree tree((dir / "root").string());
    core::test::buildFixture(tree);
    // A chain of 300 distinctly named folders, deeper than an 8-bit counter reaches.
    std::string chain = "deep";
    tree.dir(chain);
    for (int i = 0; i < 299; ++i) {
        chain += "/n" + std::to_string(i);
        tree.dir(chain);
    }
    const fs::path snapshot = dir / "t.idx";
    ASSERT_EQ(runCli({"snap-save", tree.root(), snapshot.string()}).status, 0);
    const std::size_t entries = findCount(tree.root(), {});
    // Every snap-top output ends with this line.
    const std::string summary = "entries=" + std::to_string(entries) + " max depth=300\n";

    // Depth 0: everything below the root counts under the root.
    EXPECT_EQ(runCli({"snap-top", snapshot.string(), "--depth", "0"}).out,
              std::to_string(entries - 1) + "\t" + tree.root() + "\n" + summary);
    // Depth 1: each first-level folder counts itself and what lies below it; the files in the
    // root count themselves. Equal counts are ordered by path.
    const auto r = [&](const std::string& rel) { return tree.at(rel); };
    // The "deep" chain counts 300 folders; "b" and "d\xff" tie at 2, so path order decides which
    // comes first.
    EXPECT_EQ(runCli({"snap-top", snapshot.string(), "--depth", "1"}).out, "300\t" + r("deep") + "\n6\t" + r("a") +
                                                                               "\n4\t" + r("x") + "\n2\t" + r("b") +
                                                                               "\n2\t" + r("d\xff") + "\n" + summary);
    // Beyond the tree: only the summary.
    EXPECT_EQ(runCli({"snap-top", snapshot.string(), "--depth", "400"}).out, summary);

    // A snapshot whose folder "a" was removed by a refresh keeps its slots, flagged deleted: it
    // lists what a snapshot of the tree as it is now lists.
    {
        auto loaded = core::VolumeIndex::load(snapshot.string(), {});
        ASSERT_TRUE(loaded);
        tree.remove("a");
        loaded->index->refresh({tree.root()}, {}, 1);
        ASSERT_GT(loaded->index->deletedCount(), 0);
        // Saved over the original, so the deleted slots are kept in the file.
        ASSERT_TRUE(loaded->index->save(snapshot.string(), loaded->info));
    }
    const fs::path now = dir / "now.idx";
    // A fresh snapshot of the tree after the removal, as the reference.
    ASSERT_EQ(runCli({"snap-save", tree.root(), now.string()}).status, 0);
    for (const char* depth : {"0", "1", "2"})
        EXPECT_EQ(runCli({"snap-top", snapshot.string(), "--depth", depth}).out,
                  runCli({"snap-top", now.string(), "--depth", depth}).out)
            << "depth " << depth << ": deleted slots count nowhere";

    // Unlike snap-load, snap-top's load failure does not name the file.
    expectEachRunGives({{"snap-top", (dir / "missing.idx").string()}}, 1, "cannot load\n");
    expectEachRunGives({{"snap-top"}}, 1, "usage: quorvanta-cli snap-top <file.idx> [--depth N]\n");
}

TEST(CliSnapInspect, EventLogIdentity) {
    // Both paths answer "none" with status 0.
    expectEachRunGives({{"snap-fseuuid", "/"}, {"snap-fseuuid", "/tmp"}}, 0, "none\n");
}

TEST(CliSnapCompare, ReconcileAgainstAFreshScan) {
    Saved s;
    ASSERT_EQ(s.save.status, 0) << s.save.err;
    const std::regex head("reconcile: [0-9.]+ ms -> listed=[0-9]+ added=[0-9]+ removed=[0-9]+ updated=[0-9]+");
    // Runs reconcile, checks that its first line is the timing head, and returns the whole result.
    const auto reconcile = [&] {
        const RunResult result = runCli({"snap-reconcile", s.tree.root(), s.snapshot.string()});
        const auto out = lines(result.out);
        EXPECT_FALSE(out.empty());
        if (!out.empty()) {
            EXPECT_TRUE(std::regex_match(out[0], head)) << out[0];
        }
        return result;
    };

    RunResult result = reconcile();
    EXPECT_EQ(result.status, 0);
    // An unchanged tree differs from a fresh scan in nothing.
    EXPECT_EQ(lines(result.out).at(1), "DIFF vs fresh scan: 0");

    // A file added in the root leaves no difference either.
    s.tree.file("added-in-root", 9);
    result = reconcile();
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(lines(result.out).at(1), "DIFF vs fresh scan: 0");

    // A file in a subfolder grows while the subfolder's time stays: the old and the new key.
    s.tree.resizeKeepingTimes("a/sub/g", 500);
    result = reconcile();
    // Status 5 reports a nonzero difference.
    EXPECT_EQ(result.status, 5);
    const auto out = lines(result.out);
    ASSERT_EQ(out.size(), 4u) << result.out;
    EXPECT_EQ(out[1], "DIFF vs fresh scan: 2");
    const std::string path = s.tree.at("a/sub/g");
    // Lines look like "  path|0|size|..."; both the old key (size 5) and the new key (size 500)
    // must be listed, in either of the two lines.
    EXPECT_TRUE(out[2].starts_with("  " + path + "|0|500|") || out[3].starts_with("  " + path + "|0|500|"))
        << result.out;
    EXPECT_TRUE(out[2].starts_with("  " + path + "|0|5|") || out[3].starts_with("  " + path + "|0|5|")) << result.out;
    // The difference lines are printed in ascending order.
    EXPECT_LT(out[2], out[3]);

    // Twelve files grown in place: 24 keys, the first ten in ascending order.
    for (int i = 0; i < 12; ++i) s.tree.file("b/k" + std::to_string(10 + i), 1);
    ASSERT_EQ(runCli({"snap-save", s.tree.root(), s.snapshot.string()}).status, 0);
    for (int i = 0; i < 12; ++i) s.tree.resizeKeepingTimes("b/k" + std::to_string(10 + i), 2);
    result = reconcile();
    EXPECT_EQ(result.status, 5);
    const auto many = lines(result.out);
    // Two head lines plus ten keys: the listing stops at ten of the 24.
    ASSERT_EQ(many.size(), 12u) << result.out;
    EXPECT_EQ(many[1], "DIFF vs fresh scan: 24");
    EXPECT_TRUE(std::is_sorted(many.begin() + 2, many.end()));
    // The smallest key comes first: k10's old one-byte key.
    EXPECT_TRUE(many[2].starts_with("  " + s.tree.at("b/k10") + "|0|1|")) << many[2];

    expectEachRunGives({{"snap-reconcile", s.tree.root(), (s.dir / "missing.idx").string()}}, 1, "cannot load\n");
    expectEachRunGives({{"snap-reconcile"}, {"snap-reconcile", s.tree.root()}}, 1,
                       "usage: quorvanta-cli snap-reconcile <root> <file.idx>\n");
}

TEST(CliSnapCompare, ReplayOnAVolumeWithoutEventHistory) {
    Saved s;
    ASSERT_EQ(s.save.status, 0) << s.save.err;
    const RunResult result = runCli({"snap-replay", s.tree.root(), s.snapshot.string()});
    // Status 3: replay cannot run, and a rescan is required.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "Linux keeps no file-event history, so nothing can be replayed: a rescan is needed\n");

    expectEachRunGives({{"snap-replay"}, {"snap-replay", s.tree.root()}}, 1,
                       "usage: quorvanta-cli snap-replay <root> <file.idx> [--save]\n");
    const fs::path missing = s.dir / "missing.idx";
    // A missing snapshot gives status 1, and unlike snap-top the message names the file.
    const RunResult bad = runCli({"snap-replay", s.tree.root(), missing.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "cannot load " + missing.string() + "\n");
}

}  // namespace
}  // namespace quorvanta::cli
