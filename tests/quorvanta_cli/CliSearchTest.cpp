// The search and bench-search commands end to end: the built tool over trees made by gen-tree and
// by hand, checked against find, a sort of find's listing and a JSON parser.
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::RunOptions;
using quorvanta::test::RunResult;
using quorvanta::test::TempDir;
using test::lines;
using test::runCli;

// find's output lines for the given tests (printing with -print unless they print), leaving out
// what the scan's loop guard leaves out: gen-tree's chain of folders "d0" reaches a path that
// repeats that name six times, and the scan records such a folder without entering it.
std::vector<std::string> findLines(const fs::path& root, std::vector<std::string> tests) {
    const bool prints = std::find(tests.begin(), tests.end(), "-printf") != tests.end();
    tests.insert(tests.begin(), {root.string(), "-path", "*/d0/d0/d0/d0/d0/d0", "-prune", "-o"});
    if (!prints) tests.push_back("-print");
    // A failing find is only recorded as a test failure; whatever it printed is still split into
    // lines and returned.
    const RunResult result = quorvanta::test::runProgram("/usr/bin/find", tests);
    EXPECT_EQ(result.status, 0) << result.err;
    return lines(result.out);
}

// A gen-tree tree, and beside it a hand-made root: files of known sizes, three "unique_zq" files,
// a junk file inside a recycle bin and a name that is not UTF-8.
struct Trees {
    // Declared before generated and extra, so the temporary folder exists when those two paths are
    // built from it.
    TempDir home;
    fs::path generated = home / "QuorvantaTestTreeSearch";
    fs::path extra = home / "extra";
    RunOptions options;

    Trees() {
        // Every search below passes these options to the tool.
        options.home = home.path();
        // 600 files keeps the "remix" count above the 500 that HitCountEqualsFind demands.
        const RunResult made = runCli({"gen-tree", generated.string(), "--files", "600"}, options);
        EXPECT_EQ(made.status, 0) << made.err;
        // Since 7 and 15 share no factor, (i * 7) % 15 visits 0 to 14 once each, so the 15 sizes
        // are distinct and shuffled against the names: i = 1 gives 1000 + 37 * 7 = 1259 bytes, i =
        // 2 gives 1000 + 37 * 14 = 1518.
        for (int i = 0; i < 15; ++i)
            home.write("extra/sized " + std::to_string(i) + ".dat", std::string(1000 + 37 * ((i * 7) % 15), 's'));
        for (int i = 0; i < 3; ++i) home.write("extra/unique_zq " + std::to_string(i), "u");
        // Its name contains "remix", but it counts only when --junk is passed.
        home.write("extra/$RECYCLE.BIN/old remix.txt", "junk");
        // Also a "remix" name, so it is the one visible remix hit in extra.
        home.write("extra/bad\xff remix.txt", "bad");
    }

    // Prepends the subcommand, so callers pass only the query and flags.
    RunResult search(std::vector<std::string> args) const {
        args.insert(args.begin(), "search");
        return runCli(args, options);
    }
};

// The hit lines of a search (without the summary), and the summary.
std::pair<std::vector<std::string>, std::string> hitsAndSummary(const RunResult& result) {
    // The last output line is the summary; every line before it is a hit.
    std::vector<std::string> all = lines(result.out);
    EXPECT_FALSE(all.empty());
    // Returns an empty pair rather than popping from an empty vector.
    if (all.empty()) return {};
    const std::string summary = all.back();
    all.pop_back();
    return {all, summary};
}

std::int64_t summaryCount(const std::string& summary) {
    // Matches, for example, "42 hits · 3.14 ms" and captures 42; the time must have exactly two
    // decimals.
    static const std::regex shape("^([0-9]+) hits · [0-9]+\\.[0-9]{2} ms$");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(summary, m, shape)) << summary;
    // A summary that fails to match gives -1, which no real count equals.
    return m.empty() ? -1 : std::stoll(m[1]);
}

std::string pathOf(const std::string& hitLine) {
    // A hit line has three tab-separated fields, for example "-\t1259\t/tmp/x/extra/sized 1.dat";
    // everything after the second tab is the path, so blanks in the path survive.
    return hitLine.substr(hitLine.find('\t', hitLine.find('\t') + 1) + 1);
}

class CliSearch : public ::testing::Test {
protected:
    // One tree is built for the whole suite and shared by every CliSearch test; tests only read it
    // through a const reference.
    static void SetUpTestSuite() { trees_ = new Trees(); }
    static void TearDownTestSuite() {
        delete trees_;
        // Reset so that no later code can reach the deleted trees.
        trees_ = nullptr;
    }
    static Trees* trees_;
};
Trees* CliSearch::trees_ = nullptr;

TEST_F(CliSearch, HitCountEqualsFind) {
    const Trees& t = *trees_;
    // --limit 0 prints no hit lines, but the summary still counts every hit.
    const RunResult result = t.search({"remix", "--volume", t.generated.string(), "--limit", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto [hits, summary] = hitsAndSummary(result);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(summaryCount(summary), static_cast<std::int64_t>(findLines(t.generated, {"-name", "*remix*"}).size()));
    // Keeps the test from passing when both the tool and find count zero.
    EXPECT_GT(summaryCount(summary), 500);
}

TEST_F(CliSearch, SortedBySizeDescendingShowsTheLargest) {
    const Trees& t = *trees_;
    const RunResult result =
        t.search({"sized", "--volume", t.extra.string(), "--sort", "size", "--desc", "--limit", "10"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto [hits, summary] = hitsAndSummary(result);
    EXPECT_EQ(summaryCount(summary), 15);

    std::vector<std::pair<std::int64_t, std::string>> listed;
    // -printf "%s %p\n" gives each file's size in bytes, a blank, then its path.
    for (const std::string& line : findLines(t.extra, {"-name", "sized*", "-printf", "%s %p\\n"})) {
        const auto blank = line.find(' ');
        // Splits at the first blank only, because the names themselves contain a blank ("sized
        // 3.dat").
        listed.emplace_back(std::stoll(line.substr(0, blank)), line.substr(blank + 1));
    }
    // The sizes are distinct, so descending order never falls back to comparing paths.
    std::sort(listed.begin(), listed.end(), std::greater<>());
    ASSERT_EQ(hits.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(hits[i], "-\t" + std::to_string(listed[i].first) + "\t" + listed[i].second) << i;
}

TEST_F(CliSearch, SortedByNameInByteOrder) {
    const Trees& t = *trees_;
    const RunResult result = t.search({"track", "--volume", t.generated.string(), "--sort", "name", "--limit", "40"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto [hits, summary] = hitsAndSummary(result);
    // %f prints only the base name; std::sort on std::string compares chars as unsigned values,
    // which is the byte order the tool is held to.
    std::vector<std::string> names = findLines(t.generated, {"-name", "*track*", "-printf", "%f\\n"});
    std::sort(names.begin(), names.end());
    ASSERT_EQ(hits.size(), 40u);
    // Only the file name is compared; the folder part of the path plays no part in name order.
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(fs::path(pathOf(hits[i])).filename(), names[i]) << i;
}

TEST_F(CliSearch, WithoutAKnownSortTheFirstHitsInEntryOrder) {
    const Trees& t = *trees_;
    // A limit above any hit count lists every hit in the order the scan produced them.
    const auto all = hitsAndSummary(t.search({"remix", "--volume", t.generated.string(), "--limit", "100000"})).first;
    // An unknown key and a wrong-case key ("Size") must both leave the hits unsorted, so their
    // first ten equal the first ten of the full list.
    for (const char* sort : {"bogus", "Size"}) {
        const auto ten =
            hitsAndSummary(t.search({"remix", "--volume", t.generated.string(), "--sort", sort, "--limit", "10"}))
                .first;
        ASSERT_EQ(ten.size(), 10u) << sort;
        EXPECT_TRUE(std::equal(ten.begin(), ten.end(), all.begin())) << sort;
    }
}

TEST_F(CliSearch, FewerHitsThanTheLimit) {
    const Trees& t = *trees_;
    // Only the three "unique_zq" files match, well below the limit.
    const RunResult result = t.search({"unique_zq", "--volume", t.extra.string(), "--limit", "50"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto [hits, summary] = hitsAndSummary(result);
    EXPECT_EQ(hits.size(), 3u);
    EXPECT_TRUE(summary.starts_with("3 hits · ")) << summary;
}

TEST_F(CliSearch, JsonDocumentOnly) {
    const Trees& t = *trees_;
    const RunResult result = t.search({"remix", "--volume", t.extra.string(), "--volume", t.generated.string(),
                                       "--json", "--limit", "5", "--sort", "name"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json doc = nlohmann::json::parse(result.out);  // nothing but the document
    // The same query without --json gives the total through its summary line, which the JSON
    // "total" must equal.
    const RunResult lined =
        t.search({"remix", "--volume", t.extra.string(), "--volume", t.generated.string(), "--limit", "0"});
    EXPECT_EQ(doc["total"].get<std::int64_t>(), summaryCount(hitsAndSummary(lined).second));
    EXPECT_EQ(doc["query"], "remix");
    EXPECT_EQ(doc["shown"], 5);
    ASSERT_EQ(doc["results"].size(), 5u);
    // Name order puts "bad\xff remix.txt" first; its invalid byte is repaired.
    EXPECT_EQ(doc["results"][0]["name"], "bad\xEF\xBF\xBD remix.txt");
    // The keys must appear in the text in alphabetical order: query, results, shown, total.
    const std::size_t q = result.out.find("\"query\""), r = result.out.find("\"results\""),
                      s = result.out.find("\"shown\""), tot = result.out.find("\"total\"");
    EXPECT_TRUE(q < r && r < s && s < tot) << result.out;
    // Slashes in paths are written unescaped.
    EXPECT_EQ(result.out.find("\\/"), std::string::npos);
    // Paths are written in full, starting with the extra root.
    EXPECT_NE(result.out.find(t.extra.string() + "/"), std::string::npos);
}

TEST_F(CliSearch, TwoVolumesAndJunk) {
    const Trees& t = *trees_;
    // Prepends the query and --limit 0, then returns only the summary's count.
    const auto count = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"remix", "--limit", "0"});
        const RunResult result = t.search(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return summaryCount(hitsAndSummary(result).second);
    };
    const std::int64_t generated = count({"--volume", t.generated.string()});
    const std::int64_t extra = count({"--volume", t.extra.string()});
    EXPECT_EQ(extra, 1);  // the junk file is hidden
    // Counts from two volumes add up exactly, so no entry is lost or counted twice.
    EXPECT_EQ(count({"--volume", t.generated.string(), "--volume", t.extra.string()}), generated + extra);
    // With --junk the recycle-bin file joins the non-UTF-8 file: 1 + 1 = 2.
    EXPECT_EQ(count({"--volume", t.extra.string(), "--junk"}), 2);
    const RunResult junk = t.search({"old remix", "--volume", t.extra.string(), "--junk"});
    EXPECT_NE(junk.out.find("$RECYCLE.BIN/old remix.txt"), std::string::npos) << junk.out;
}

TEST_F(CliSearch, RefusedRuns) {
    const Trees& t = *trees_;
    // "ext:" with nothing after it is a query error: status 2, with the message on standard
    // output.
    const RunResult error = t.search({"ext:", "--volume", t.extra.string()});
    EXPECT_EQ(error.status, 2);
    EXPECT_EQ(error.out, "query error: invalid(\"ext: needs a value\")\n");
    EXPECT_TRUE(error.err.starts_with("indexed ")) << error.err;  // the scan came first
    // An unbalanced parenthesis in a regex term is refused the same way, and the regex error text
    // is passed through.
    const RunResult regex = t.search({"regex:(", "--volume", t.extra.string()});
    EXPECT_EQ(regex.status, 2);
    EXPECT_EQ(regex.out, "query error: invalid(\"regex: (: Unmatched ( or \\\\(\")\n");

    const std::string usage =
        "usage: quorvanta-cli search \"<query>\" --volume <path> [--limit N] [--sort name|size|date] [--desc] [--junk] "
        "[--json]\n";
    // No arguments, a query with no --volume, a limit with no volume, and a negative limit: each
    // gives the usage text and status 1.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"remix"},
        {"remix", "--limit", "5"},
        {"remix", "--volume", t.extra.string(), "--limit", "-1"},
    };
    for (const auto& args : cases) {
        const RunResult result = t.search(args);
        EXPECT_EQ(result.status, 1) << args.size();
        EXPECT_EQ(result.out, usage) << args.size();
    }
    // A volume path that does not exist gives status 1 and an "error: " line rather than the usage
    // text.
    const RunResult missing = t.search({"remix", "--volume", (t.home / "missing").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.starts_with("error: ")) << missing.out;
}

// Every line of a bench-search report, matched in order against its shape.
void expectBenchShape(const std::string& out) {
    const std::string number = "[0-9]+\\.[0-9]{2}";
    const std::string ms = "[0-9]+\\.[0-9]{2}";
    // Four header lines: memory use, two permutation builds and the column heading.
    std::vector<std::string> shapes = {
        "entries=[0-9]+ arrays=" + ms + " MB \\(" + number + " B/entry\\) → " + number + " MB per 1M; rss delta=-?" +
            ms + " MB \\(-?" + number + " MB per 1M, includes scan-time growth slack\\)",
        "permutation\\(name\\) build: " + ms + " ms",
        "permutation\\(size\\) build: " + ms + " ms",
        "query\tkeystroke-p95 ms \\(search only, incl\\. incremental\\)",
    };
    // Then one line per benchmark query, eight in all, in this fixed order.
    for (const char* q : {"remix", "track_1", "d12 flac", "ext:flac size:>1", "xyzzy", "\\*\\.mp3", "d1 \\| d2 !wav",
                          "path:top1 remix"})
        shapes.push_back(std::string(q) + "\tp50=" + ms + " p95=" + ms + " max=" + ms + " hits\\(full\\)=[0-9]+");
    // Then the keystroke summary, followed by a build line and a sort line for each of five keys,
    // giving 4 + 8 + 1 + 10 = 23 lines.
    shapes.push_back("ALL keystrokes p95=" + ms + " ms  p99=" + ms + " ms  \\(n=[0-9]+\\)");
    for (const char* key : {"name", "path", "size", "date", "created"}) {
        shapes.push_back(std::string("permutation\\(") + key + "\\) build: " + ms + " ms");
        shapes.push_back(std::string("sort ") + key + " on [0-9]+ hits: p50=" + ms + " p95=" + ms + " ms");
    }
    std::vector<std::string> got;
    bool cancelLine = false;
    for (const std::string& line : lines(out)) {
        // This note may or may not be printed, so it is skipped wherever it appears.
        if (line == "note: heavy search finished before cancel") continue;
        // The cancel line is taken out of the sequence; it must appear exactly once, after 13 kept
        // lines, which puts it right after the "ALL keystrokes" line.
        if (std::regex_match(line, std::regex("cancel→both returned: p50=" + ms + " max=" + ms + " ms"))) {
            EXPECT_FALSE(cancelLine);
            EXPECT_EQ(got.size(), 13u) << "the cancel line follows the keystroke lines";
            cancelLine = true;
            continue;
        }
        got.push_back(line);
    }
    EXPECT_TRUE(cancelLine) << out;
    // The counts must agree before each line is matched against the shape at the same index.
    ASSERT_EQ(got.size(), shapes.size()) << out;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(shapes[i]))) << got[i];
}

std::int64_t keystrokes(const std::string& out) {
    std::smatch m;
    // Reads n from the "ALL keystrokes" line; -1 when it is absent.
    const bool found = std::regex_search(out, m, std::regex("\\(n=([0-9]+)\\)"));
    EXPECT_TRUE(found) << out;
    return found ? std::stoll(m[1]) : -1;
}

TEST(CliBenchSearch, ReportOfAGeneratedTree) {
    TempDir home;
    RunOptions options;
    options.home = home.path();
    const fs::path root = home / "QuorvantaTestTreeBench";
    // A tree of 20000 files.
    ASSERT_EQ(runCli({"gen-tree", root.string(), "--files", "20000"}, options).status, 0);
    const RunResult result = runCli({"bench-search", root.string(), "--runs", "2"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    expectBenchShape(result.out);
    // Every entry find lists, plus the folder the loop guard records without entering.
    EXPECT_NE(result.out.find("entries=" + std::to_string(findLines(root, {}).size() + 1) + " "), std::string::npos);
    EXPECT_NE(result.out.find("remix\tp"), std::string::npos);
    // The remix line must not report all zeros, which would mean no timing and no hits.
    EXPECT_EQ(result.out.find("remix\tp50=0.00 p95=0.00 max=0.00 hits(full)=0"), std::string::npos);
}

// A one-file tree, where most timings can be zero but every line must still be present.
TEST(CliBenchSearch, ATinyIndex) {
    TempDir dir;
    dir.write("tiny/one.txt", "x");
    const std::string root = (dir / "tiny").string();
    const RunResult one = runCli({"bench-search", root, "--runs", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    expectBenchShape(one.out);
    // Each run types every query once: twice the runs, twice the keystrokes.
    const RunResult two = runCli({"bench-search", root, "--runs", "2"});
    ASSERT_EQ(two.status, 0) << two.err;
    // 2 runs must give exactly twice the n of 1 run.
    EXPECT_EQ(keystrokes(two.out), 2 * keystrokes(one.out));
}

}  // namespace
}  // namespace quorvanta::cli
