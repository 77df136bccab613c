// The tool's exit statuses and failure lines over its subcommands, each run in this process through
// the dispatcher: missing operands give the command's usage text, a number option that does not
// read is a usage error, a path that cannot be used is a line naming it on standard error, a
// regular expression that does not compile is a query error, and an export that is not written
// fails the run.
#include "quorvanta_cli/Tool.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::TempDir;

struct StatusOutcome {
    int status;
    std::string out;
    std::string err;
};

StatusOutcome runInProcess(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Cli cli{Args(args), out, err};
    const int status = run(cli);
    return {status, out.str(), err.str()};
}

std::string usageOf(std::string_view word) { return usage(word) + "\n"; }

// The failure line of a path, with the system's words for the errno.
std::string failureLine(const std::string& what, const std::string& path, int error) {
    return "quorvanta-cli: " + what + " " + path + ": " + std::generic_category().message(error) + "\n";
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : test::lines(text))
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

// A tree to scan, a file, a folder, a list that is not UTF-8, and a home folder holding a file
// where gen-tree would make its tree.
struct StatusFixture {
    TempDir dir;
    std::string root = (dir / "root").string();
    std::string file = dir.write("root/a.txt", "abc").string();
    std::string folder = (dir / "root").string();
    std::string missing = (dir / "missing").string();
    std::string badList = dir.write("list.txt", "one.mp3\n\xff\xfe.mp3\n").string();
    std::string homeFile = dir.write("QuorvantaTestTreeFile", "not a folder").string();
};

TEST(CliStatuses, OperandsNumbersAndPathsOverTheSubcommands) {
    const StatusFixture f;
    const quorvanta::test::EnvOverride home("HOME", f.dir.path().string());
    const std::string snapshot = (f.dir / "s.idx").string();
    const auto notNumber = [](const std::string& option, const std::string& value) {
        return "quorvanta-cli: " + option + " needs a whole number, not \"" + value + "\"\n";
    };
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        // Missing operands: the command's own usage text, nothing opened.
        {{"scan"}, 1, usageOf("scan"), ""},
        {{"gen-tree"}, 1, usageOf("gen-tree"), ""},
        {{"search", "a"}, 1, usageOf("search"), ""},
        {{"bench-search"}, 1, usageOf("bench-search"), ""},
        {{"bench-search", "--runs", "2"}, 1, usageOf("bench-search"), ""},
        {{"snap-save", f.root}, 1, usageOf("snap-save"), ""},
        {{"snap-load"}, 1, usageOf("snap-load"), ""},
        {{"snap-reconcile"}, 1, usageOf("snap-reconcile"), ""},
        {{"snap-reconcile", f.root}, 1, usageOf("snap-reconcile"), ""},
        {{"snap-top"}, 1, usageOf("snap-top"), ""},
        {{"snap-replay", f.root}, 1, usageOf("snap-replay"), ""},
        {{"audio-info"}, 1, usageOf("audio-info"), ""},
        {{"audio-check"}, 1, usageOf("audio-check"), ""},
        {{"audio-index"}, 1, usageOf("audio-index"), ""},
        {{"dupes"}, 1, usageOf("dupes"), ""},
        {{"api", "search"}, 1, usageOf("api"), ""},
        // A number option whose value does not read: the usage text, and why on standard error.
        {{"scan", f.root, "--threads", "x"}, 1, usageOf("scan"), notNumber("--threads", "x")},
        {{"gen-tree", "~/QuorvantaTestTreeN", "--files", "abc"}, 1, usageOf("gen-tree"), notNumber("--files", "abc")},
        {{"gen-tree", "~/QuorvantaTestTreeN", "--files", "-5"},
         1,
         usageOf("gen-tree"),
         "quorvanta-cli: --files needs a number of at least 0, not -5\n"},
        {{"search", "a", "--volume", f.root, "--limit", "7x"}, 1, usageOf("search"), notNumber("--limit", "7x")},
        {{"search", "a", "--volume", f.root, "--limit", "-1"},
         1,
         usageOf("search"),
         "quorvanta-cli: --limit needs a number of at least 0, not -1\n"},
        {{"search", "a", "--volume", f.root, "--threads", ""}, 1, usageOf("search"), notNumber("--threads", "")},
        {{"bench-search", f.root, "--runs", "1.5"}, 1, usageOf("bench-search"), notNumber("--runs", "1.5")},
        {{"snap-save", f.root, snapshot, "--threads", "+"}, 1, usageOf("snap-save"), notNumber("--threads", "+")},
        {{"snap-reconcile", f.root, snapshot, "--threads", "99999999999999999999"},
         1,
         usageOf("snap-reconcile"),
         notNumber("--threads", "99999999999999999999")},
        {{"snap-replay", f.root, snapshot, "--threads", "0x10"},
         1,
         usageOf("snap-replay"),
         notNumber("--threads", "0x10")},
        {{"snap-top", snapshot, "--depth", "deep"}, 1, usageOf("snap-top"), notNumber("--depth", "deep")},
        {{"audio-check", f.root, "--limit", " 3"}, 1, usageOf("audio-check"), notNumber("--limit", " 3")},
        {{"audio-index", f.root, "--threads", "four"}, 1, usageOf("audio-index"), notNumber("--threads", "four")},
        {{"dupes", "--volume", f.root, "--threads", "x"}, 1, usageOf("dupes"), notNumber("--threads", "x")},
        {{"api", "status", "--limit", "x"}, 1, usageOf("api"), notNumber("--limit", "x")},
        // A path that cannot be used: a failure line that names it, status 1.
        {{"scan", f.missing, "--mode", "fm"}, 1, "cannot open " + f.missing + "\n", ""},
        {{"gen-tree", "~/QuorvantaTestTreeFile", "--files", "3"},
         1,
         "",
         failureLine("cannot create", f.homeFile, ENOTDIR)},
        {{"snap-top", f.missing}, 1, "cannot load\n", ""},
        {{"snap-reconcile", f.root, f.missing}, 1, "cannot load\n", ""},
        {{"snap-fseuuid", f.missing}, 1, "", failureLine("cannot open", f.missing, ENOENT)},
        {{"audio-info", f.missing}, 1, f.missing + ": not parsed\n", failureLine("cannot open", f.missing, ENOENT)},
        {{"audio-info", f.folder}, 1, f.folder + ": not parsed\n", failureLine("cannot open", f.folder, EISDIR)},
        {{"audio-check", f.missing}, 1, "", failureLine("cannot open", f.missing, ENOENT)},
        {{"audio-check", f.file}, 1, "", failureLine("cannot open", f.file, ENOTDIR)},
        {{"audio-check", "--list", f.missing}, 1, "", failureLine("cannot read", f.missing, ENOENT)},
        {{"audio-check", "--list", f.folder}, 1, "", failureLine("cannot read", f.folder, EISDIR)},
        {{"audio-check", "--list", f.badList}, 1, "", "quorvanta-cli: cannot read " + f.badList + ": not UTF-8 text\n"},
    };
    for (const auto& c : cases) {
        const StatusOutcome outcome = runInProcess(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.status, c.status) << shown;
        EXPECT_EQ(outcome.out, c.out) << shown;
        EXPECT_EQ(outcome.err, c.err) << shown;
    }
    EXPECT_FALSE(fs::exists(f.dir / "QuorvantaTestTreeN")) << "a usage error made the tree";
    EXPECT_FALSE(fs::exists(snapshot)) << "a usage error saved the snapshot";
}

// Each expression fails after the scan, as a bad filter value does: the query error and status 2.
TEST(CliStatuses, RegularExpressionsThatDoNotCompileAreQueryErrors) {
    const StatusFixture f;
    const struct {
        std::string query;
        std::string out;
    } cases[] = {
        {"regex:(", "query error: invalid(\"regex: (: Unmatched ( or \\\\(\")\n"},
        {"regex:[", "query error: invalid(\"regex: [: Invalid regular expression\")\n"},
        {"regex:a{2", "query error: invalid(\"regex: a{2: Unmatched \\\\{\")\n"},
        {"regex:(?<", "query error: invalid(\"regex: (?<: Invalid preceding regular expression\")\n"},
        {"regex:(a|", "query error: invalid(\"regex: (a: Unmatched ( or \\\\(\")\n"},  // "|" starts a group
        {"regex:\"(a|\"", "query error: invalid(\"regex: (a|: Unmatched ( or \\\\(\")\n"},
    };
    for (const auto& c : cases) {
        const StatusOutcome outcome = runInProcess({"search", c.query, "--volume", f.root});
        EXPECT_EQ(outcome.status, 2) << c.query;
        EXPECT_EQ(outcome.out, c.out) << c.query;
        EXPECT_TRUE(outcome.err.starts_with("indexed ")) << c.query << ": " << outcome.err;
    }
    const StatusOutcome good = runInProcess({"search", "regex:\"^(a|b)\\.txt$\"", "--volume", f.root});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_EQ(good.out.substr(0, good.out.find('\n') + 1), "-\t3\t" + f.file + "\n");
}

// The "csv:" and "m3u:" lines stay; a file not written also has its line on standard error, and
// ends the run with status 1 once both exports were tried.
TEST(CliStatuses, ExportsThatAreNotWritten) {
    const StatusFixture f;
    fs::create_directory(f.dir / "taken.m3u");
    const std::string written = (f.dir / "groups.csv").string();
    const struct {
        std::vector<std::string> exports;
        int status;
        std::string tail;     // the end of standard output
        std::string failure;  // the line on standard error, "" for none
    } cases[] = {
        {{"--csv", "/dev/full"},
         1,
         "csv: false\n",
         "quorvanta-cli: cannot write /dev/full: exports are written only as .csv, .tsv, .m3u or .m3u8 files\n"},
        {{"--csv", f.missing + "/d.csv"}, 1, "csv: false\n", failureLine("cannot write", f.missing + "/d.csv", ENOENT)},
        {{"--m3u", (f.dir / "taken.m3u").string()},
         1,
         "m3u: false\n",
         failureLine("cannot write", (f.dir / "taken.m3u").string(), EISDIR)},
        {{"--m3u", f.missing + "/x.m3u", "--csv", written},
         1,
         "csv: true\nm3u: false\n",
         failureLine("cannot write", f.missing + "/x.m3u", ENOENT)},
        {{"--csv", written, "--m3u", (f.dir / "surplus.m3u").string()}, 0, "csv: true\nm3u: true\n", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dupes", "--volume", f.root, "--ext", "txt", "--threads", "1"};
        args.insert(args.end(), c.exports.begin(), c.exports.end());
        const StatusOutcome outcome = runInProcess(args);
        const std::string shown = ::testing::PrintToString(c.exports);
        EXPECT_EQ(outcome.status, c.status) << shown;
        EXPECT_TRUE(outcome.out.ends_with(c.tail)) << shown << "\n" << outcome.out;
        const std::vector<std::string> failures = linesStartingWith(outcome.err, "quorvanta-cli: ");
        if (c.failure.empty()) {
            EXPECT_TRUE(failures.empty()) << shown << "\n" << outcome.err;
        } else {
            ASSERT_EQ(failures.size(), 1u) << shown << "\n" << outcome.err;
            EXPECT_EQ(failures[0] + "\n", c.failure) << shown;
        }
    }
    EXPECT_TRUE(fs::is_directory(f.dir / "taken.m3u")) << "the folder in the way was kept";
    EXPECT_TRUE(quorvanta::test::readFile(written).starts_with("group,kind,")) << "the export that could be written";
}

// search has no content index and reads no audio facts: a query that holds such terms gets one
// line on standard error saying where they are answered; its hits and status are as before.
TEST(CliStatuses, ContentAndAudioTermsSayWhereTheyAreAnswered) {
    const StatusFixture f;
    const std::string api = "quorvanta-cli api search answers them while Quorvanta or quorvanta-headless runs";
    const std::string audioIndex = ", and quorvanta-cli audio-index answers audio filters";
    const struct {
        std::string query;
        std::string note;  // "" for none
    } cases[] = {
        {"content:minutes", "note: content: terms are not answered here (search reads no file contents); " + api},
        {"!content:minutes a", "note: content: terms are not answered here (search reads no file contents); " + api},
        {"bpm:120", "note: audio filters are not answered here (search reads no audio facts); " + api + audioIndex},
        {"a | artist:daft lossless:",
         "note: audio filters are not answered here (search reads no audio facts); " + api + audioIndex},
        {"content:x | dur:>1m",
         "note: content: terms and audio filters are not answered here (search reads no file contents or audio "
         "facts); " +
             api + audioIndex},
        {"a ext:txt size:<1k", ""},
    };
    for (const auto& c : cases) {
        const StatusOutcome outcome = runInProcess({"search", c.query, "--volume", f.root, "--json"});
        EXPECT_EQ(outcome.status, 0) << c.query;
        EXPECT_TRUE(outcome.out.starts_with("{")) << c.query << ": standard output holds the JSON alone";
        const std::vector<std::string> notes = linesStartingWith(outcome.err, "note: ");
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.query;
    }
}

}  // namespace
}  // namespace quorvanta::cli
