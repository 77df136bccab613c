// The tool's exit statuses and failure lines over its subcommands, each run in this process through
// the dispatcher: every status a run ends with is the one the README's table of subcommands gives
// for what happened, and every status that table gives is reached. Missing operands give the
// command's usage text, a bad count is a usage error, a path that cannot be used is a line naming
// it on standard error, a regular expression that does not compile is a query error, and an export
// that is not written fails the run.
#include "QuorvantaCore/api/LocalAPI.h"
#include "QuorvantaCore/index/SnapshotInfo.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "quorvanta_cli/Tool.h"
#include "tests/quorvanta_cli/ApiTestSupport.h"
#include "tests/quorvanta_cli/CliRun.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvanta::cli {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::TempDir;

// What one in-process run leaves behind: the status run returned and all it wrote to each stream,
// so a case can compare the streams whole.
struct StatusOutcome {
    int status;
    std::string out;
    std::string err;
};

// The Cli is built over fresh string streams, not the process's own, so each run's output is
// captured in full and no case's output leaks into the next.
StatusOutcome runInProcess(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Cli cli{Args(args), out, err};
    // The dispatcher runs inside this process, so any state it sets (environment, working folder)
    // is shared by all cases that follow.
    const int status = run(cli);
    return {status, out.str(), err.str()};
}

// A missing operand or a bad count prints the command's usage text and one newline on standard
// output; building the expectation from usage(word) keeps it in step with the tool's own table
// instead of copying the text.
std::string usageOf(std::string_view word) { return usage(word) + "\n"; }

// The failure line of a path, with the system's words for the errno.
std::string failureLine(const std::string& what, const std::string& path, int error) {
    // generic_category().message gives the C library's wording for an errno, so
    // failureLine("cannot open", "/x", ENOENT) yields "quorvanta-cli: cannot open /x: No such file
    // or directory" plus a newline, matching the tool's failure lines word for word.
    return "quorvanta-cli: " + what + " " + path + ": " + std::generic_category().message(error) + "\n";
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    // Lines are kept in the order they appear, so a caller can compare the whole vector against an
    // expected list.
    std::vector<std::string> found;
    for (const std::string& line : test::lines(text))
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

// One status of a row of the README's subcommand table, as its last cell gives it: "1 no path or a
// bad count, or the folder cannot be opened" is status 1 with the rest as its meaning.
struct ReadmeStatus {
    // The number at the start of a piece of the cell.
    int status;
    // Whatever follows the number and an optional space; a case matches when its words occur
    // anywhere in here.
    std::string meaning;
};

// The last cell of every row of the subcommand table in the README's "Using quorvanta-cli"
// section, split at "; ", by subcommand.
std::map<std::string, std::vector<ReadmeStatus>> readmeStatuses() {
    // QUORVANTA_SOURCE_DIR comes from the build; if the README cannot be opened, getline fails at
    // once, the map comes back empty, and every case's row lookup then fails its ASSERT.
    std::ifstream readme(std::string(QUORVANTA_SOURCE_DIR) + "/README.md");
    std::map<std::string, std::vector<ReadmeStatus>> rows;
    // Matches a table row whose first cell is a backquoted lower-case word with hyphens, such as
    // "| `snap-top` | ...", capturing the word; header and separator rows do not match.
    static const std::regex row(R"(^\| `([a-z-]+)` \|.*)");
    // A leading number, a word boundary, an optional space, then the meaning: "1 no path" gives 1
    // and "no path". A piece that does not start with a digit is skipped.
    static const std::regex entry(R"(^([0-9]+)\b ?(.*)$)");
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        // Only level-two headings switch the flag: "### x" does not start with "## ", so
        // subheadings inside the section keep it on, and the next "## " heading ends it.
        if (line.starts_with("## ")) inSection = line == "## Using quorvanta-cli";
        std::smatch m;
        // The match is kept in m, whose first group names the row's command below.
        if (!inSection || !std::regex_match(line, m, row)) continue;
        // Cells split at "|" that is not written "\|".
        std::vector<std::string> cells{""};
        // Starting at index 1 skips the row's opening bar, and i - 1 is then always valid. For "|
        // `scan` | a | b | 0 ok; 1 no path |" the cells are " `scan` ", " a ", " b ", " 0 ok; 1 no
        // path " and an empty one after the closing bar.
        for (std::size_t i = 1; i < line.size(); ++i) {
            // An escaped "\|" stays in the cell, backslash included, so a bar written inside text
            // does not open a new cell.
            if (line[i] == '|' && line[i - 1] != '\\')
                cells.emplace_back();
            else
                cells.back() += line[i];
        }
        // Five pieces means four cells plus the empty one after the closing bar; shorter rows have
        // no status cell and are skipped.
        if (cells.size() < 5) continue;
        // Indexing the map creates the command's entry even if no piece parses, so such a row
        // still counts when the README's rows are compared with the command table.
        std::vector<ReadmeStatus>& statuses = rows[m[1]];
        std::string cell = cells[3];
        // The "<=" bound lets a cell without "; " still yield its last piece. Trace for "0 ok; 1
        // no path" (15 characters): to=4 gives "0 ok" and from=6; no further "; " gives to=15 and
        // "1 no path"; from=17 ends the loop.
        for (std::size_t from = 0; from <= cell.size();) {
            std::size_t to = cell.find("; ", from);
            if (to == std::string::npos) to = cell.size();
            std::string piece = cell.substr(from, to - from);
            // Trims spaces on both sides. An all-space piece empties here, because
            // find_first_not_of returns npos and erase(0, npos) clears it; the next line's npos +
            // 1 is then 0, leaving it empty, and an empty piece fails the entry pattern.
            piece.erase(0, piece.find_first_not_of(' '));
            piece.erase(piece.find_last_not_of(' ') + 1);
            std::smatch e;
            // e[1] is only digits here, so stoi reads exactly the listed number.
            if (std::regex_match(piece, e, entry)) statuses.push_back({std::stoi(e[1]), e[2]});
            from = to + 2;
        }
    }
    return rows;
}

// A tree to scan, a file, a folder, a list that is not UTF-8, a home folder holding a file where
// gen-tree would make its tree, a snapshot of the tree, and a tree whose snapshot a fresh scan no
// longer matches (a file grew in a subfolder, whose own time stayed).
struct StatusFixture {
    // Members are initialised in declaration order, so dir exists before any path below is built
    // from it.
    TempDir dir;
    // root and folder name the same folder, which holds a.txt once file is written under it.
    std::string root = (dir / "root").string();
    std::string file = dir.write("root/a.txt", "abc").string();
    std::string folder = (dir / "root").string();
    // Never created, so every command given it meets ENOENT.
    std::string missing = (dir / "missing").string();
    // The second name holds bytes that are not valid UTF-8; the same file also serves as a
    // snapshot whose header cannot be read.
    std::string badList = dir.write("list.txt", "one.mp3\n\xff\xfe.mp3\n").string();
    // With HOME pointed at dir, "~/QuorvantaTestTreeFile" resolves to this regular file, so
    // gen-tree cannot make its folder there and fails with ENOTDIR.
    std::string homeFile = dir.write("QuorvantaTestTreeFile", "not a folder").string();
    // The snapshot of root written by the constructor.
    std::string saved = (dir / "saved.idx").string();
    std::string changed = (dir / "changed").string();
    // The snapshot of changed taken before its file grew.
    std::string changedSaved = (dir / "changed.idx").string();

    StatusFixture() {
        // saved matches root as it stands, which is why snap-reconcile of root against it ends
        // with 0.
        save(root, saved);
        // The file holds 1 byte when its tree is saved on the next line.
        const fs::path grown = dir.write("changed/sub/f.txt", "a");
        save(changed, changedSaved);
        // Appending after the save makes the file 5 bytes while the snapshot records 1, giving
        // snap-reconcile its status 5. The temporary stream closes at the end of this statement,
        // so the change is on disk before the constructor returns.
        std::ofstream(grown, std::ios::app) << "more";
    }

    // uuid "none" is the value the snap-fseuuid case expects as output; root and storeID tie the
    // snapshot to the scanned tree. ASSERT_TRUE inside this void function only returns from save,
    // so a failed save is reported but the fixture is still built.
    static void save(const std::string& tree, const std::string& snapshot) {
        const auto index = core::VolumeIndex::scanned({tree}, 1);
        core::SnapshotInfo info;
        info.uuid = "none";
        info.root = tree;
        info.storeID = index->storeID();
        ASSERT_TRUE(index->save(snapshot, info)) << snapshot;
    }
};

// Runs every case, then checks the README both ways: each case's status must be listed in its
// command's row with the case's words, and each status a row lists must be expected by at least
// one case.
TEST(CliStatuses, EveryRunEndsWithTheStatusTheReadmeTableGives) {
    const StatusFixture f;
    // Points HOME at the fixture's folder, so the "~/" paths of the gen-tree cases resolve there
    // rather than in the real home folder.
    const quorvanta::test::EnvOverride home("HOME", f.dir.path().string());
    const quorvanta::test::LanguageScope english;  // a snapshot's reasons are the user's words
    // Never created: only bad-count cases name it, and the end of the test asserts it does not
    // exist.
    const std::string snapshot = (f.dir / "s.idx").string();
    const std::string ok = (f.dir / "ok.sock").string(), notOk = (f.dir / "not-ok.sock").string();
    // Each server answers with its fixed reply: an ok reply leads to status 0 and ok false to
    // status 3.
    const test::RecordingServer okServer(ok, R"({"ok":true})");
    const test::RecordingServer notOkServer(notOk, R"({"error":"query too long","ok":false})");
    const std::string busy = (f.dir / "busy.sock").string();
    // The LocalAPI's own busy reply, which the api case expects to end with status 4 and the busy
    // line on standard error.
    const test::RecordingServer busyServer(busy, std::string(core::LocalAPI::busyReply));
    // mcp reads standard input; with it empty, its case expects status 0 and no output.
    const test::EmptyInput input;
    // The error for a value that is not a whole number: notNumber("--runs", "1.5") is
    // `quorvanta-cli: --runs needs a whole number, not "1.5"` with a newline.
    const auto notNumber = [](const std::string& option, const std::string& value) {
        return "quorvanta-cli: " + option + " needs a whole number, not \"" + value + "\"\n";
    };
    // The error for a number below the option's least value, with the value unquoted:
    // tooSmall("--runs", 1, "0") is "quorvanta-cli: --runs needs a number of at least 1, not 0"
    // with a newline.
    const auto tooSmall = [](const std::string& option, int least, const std::string& value) {
        return "quorvanta-cli: " + option + " needs a number of at least " + std::to_string(least) + ", not " + value +
               "\n";
    };
    const std::optional<std::string> any;  // output not compared here
    // An empty optional skips a stream's comparison, while "" requires the stream to be empty. A
    // readme of "" matches any meaning listed for the status, since finding an empty string always
    // succeeds at 0.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string readme;  // words of the README's meaning of that status in the command's row
        std::optional<std::string> out;
        std::optional<std::string> err;
    } cases[] = {
        // Runs that do what they are for.
        {{"scan", f.root, "--threads", "0"}, 0, "", any, ""},
        {{"gen-tree", "~/QuorvantaTestTreeOK", "--files", "3"}, 0, "", any, ""},
        {{"search", "a", "--volume", f.root, "--limit", "0", "--json"}, 0, "", any, any},
        {{"bench-search", f.root, "--runs", "1", "--threads", "1"}, 0, "", any, any},
        {{"snap-save", f.root, (f.dir / "ok.idx").string()}, 0, "", any, any},
        {{"snap-load", f.saved}, 0, "", any, ""},
        {{"snap-top", f.saved, "--depth", "0"}, 0, "", "1\t" + f.root + "\nentries=2 max depth=1\n", ""},
        {{"snap-fseuuid", f.root}, 0, "", "none\n", ""},
        {{"snap-reconcile", f.root, f.saved}, 0, "same as a fresh scan", any, any},
        {{"audio-info", f.file}, 0, "not parsed", f.file + ": not parsed\n", ""},
        {{"audio-check", f.root, "--limit", "1"}, 0, "", any, ""},
        {{"audio-index", f.root, "--threads", "1", "--query", "a"}, 0, "", any, any},
        {{"dupes", "--snapshot", f.saved, "--threads", "0"}, 0, "", any, any},
        {{"api", "status", "--socket", ok}, 0, "reply ok", "{\"ok\":true}\n", ""},
        {{"mcp", "--socket", ok}, 0, "at the end of its input", "", ""},
        // What the run finds.
        {{"snap-reconcile", f.changed, f.changedSaved}, 5, "differences", any, any},
        {{"snap-replay", f.root, f.saved},
         3,
         "a rescan is needed",
         "Linux keeps no file-event history, so nothing can be replayed: a rescan is needed\n",
         ""},
        {{"snap-replay", f.missing, f.saved},
         6,
         "the root is missing",
         "volume missing\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"search", "size:big", "--volume", f.root}, 2, "query error", "query error: invalid(\"size: big\")\n", any},
        {{"snap-load", f.saved, "--query", "ext:"},
         2,
         "query error",
         "query error: invalid(\"ext: needs a value\")\n",
         ""},
        {{"audio-index", f.root, "--query", "ext:"}, 2, "query error", any, any},
        {{"gen-tree", "/tmp/QuorvantaTestTreeX", "--files", "1"}, 2, "refused", any, ""},
        {{"api", "search", "x", "--socket", notOk},
         3,
         "reply not ok",
         "{\"error\":\"query too long\",\"ok\":false}\n",
         ""},
        {{"api", "status", "--socket", f.missing}, 4, "cannot be reached", "", any},
        {{"api", "status", "--socket", busy},
         4,
         "stays busy",
         "",
         "quorvanta-cli: Quorvanta at " + busy + " is busy answering other requests; try again in a moment\n"},
        // Missing operands: the command's own usage text, nothing opened.
        {{"scan"}, 1, "no path", usageOf("scan"), ""},
        {{"gen-tree"}, 1, "no path", usageOf("gen-tree"), ""},
        {{"search", "a"}, 1, "no query or volume", usageOf("search"), ""},
        {{"bench-search"}, 1, "no folder", usageOf("bench-search"), ""},
        {{"bench-search", "--runs", "2"}, 1, "no folder", usageOf("bench-search"), ""},
        {{"snap-save", f.root}, 1, "too few operands", usageOf("snap-save"), ""},
        {{"snap-load"}, 1, "no file", usageOf("snap-load"), ""},
        {{"snap-reconcile"}, 1, "too few operands", usageOf("snap-reconcile"), ""},
        {{"snap-reconcile", f.root}, 1, "too few operands", usageOf("snap-reconcile"), ""},
        {{"snap-top"}, 1, "no file", usageOf("snap-top"), ""},
        {{"snap-fseuuid"}, 1, "no path", usageOf("snap-fseuuid"), ""},
        {{"snap-replay", f.root}, 1, "too few operands", usageOf("snap-replay"), ""},
        {{"audio-info"}, 1, "no file", usageOf("audio-info"), ""},
        {{"audio-check"}, 1, "no folder", usageOf("audio-check"), ""},
        {{"audio-index"}, 1, "no folder", usageOf("audio-index"), ""},
        {{"dupes"}, 1, "no volume", usageOf("dupes"), ""},
        {{"api", "search"}, 1, "usage", usageOf("api"), ""},
        {{"api", "find", "x"}, 1, "usage", usageOf("api"), ""},
        // A bad count: the usage text, and why on standard error.
        {{"scan", f.root, "--threads", "x"}, 1, "a bad count", usageOf("scan"), notNumber("--threads", "x")},
        {{"scan", f.root, "--threads", "-1"}, 1, "a bad count", usageOf("scan"), tooSmall("--threads", 0, "-1")},
        {{"gen-tree", "~/QuorvantaTestTreeN", "--files", "abc"},
         1,
         "a bad count",
         usageOf("gen-tree"),
         notNumber("--files", "abc")},
        {{"gen-tree", "~/QuorvantaTestTreeN", "--files", "-5"},
         1,
         "a bad count",
         usageOf("gen-tree"),
         tooSmall("--files", 0, "-5")},
        {{"search", "a", "--volume", f.root, "--limit", "7x"},
         1,
         "a bad count",
         usageOf("search"),
         notNumber("--limit", "7x")},
        {{"search", "a", "--volume", f.root, "--limit", "-1"},
         1,
         "a bad count",
         usageOf("search"),
         tooSmall("--limit", 0, "-1")},
        {{"search", "a", "--volume", f.root, "--threads", ""},
         1,
         "a bad count",
         usageOf("search"),
         notNumber("--threads", "")},
        {{"bench-search", f.root, "--runs", "1.5"},
         1,
         "a bad count",
         usageOf("bench-search"),
         notNumber("--runs", "1.5")},
        {{"bench-search", f.root, "--runs", "0"},
         1,
         "a bad count",
         usageOf("bench-search"),
         tooSmall("--runs", 1, "0")},
        {{"bench-search", f.root, "--runs", "-1"},
         1,
         "a bad count",
         usageOf("bench-search"),
         tooSmall("--runs", 1, "-1")},
        {{"snap-save", f.root, snapshot, "--threads", "+"},
         1,
         "a bad count",
         usageOf("snap-save"),
         notNumber("--threads", "+")},
        {{"snap-reconcile", f.root, snapshot, "--threads", "99999999999999999999"},
         1,
         "a bad count",
         usageOf("snap-reconcile"),
         notNumber("--threads", "99999999999999999999")},
        {{"snap-replay", f.root, snapshot, "--threads", "0x10"},
         1,
         "a bad count",
         usageOf("snap-replay"),
         notNumber("--threads", "0x10")},
        {{"snap-top", snapshot, "--depth", "deep"},
         1,
         "a bad count",
         usageOf("snap-top"),
         notNumber("--depth", "deep")},
        {{"snap-top", f.saved, "--depth", "-1"}, 1, "a bad count", usageOf("snap-top"), tooSmall("--depth", 0, "-1")},
        {{"audio-check", f.root, "--limit", " 3"},
         1,
         "a bad count",
         usageOf("audio-check"),
         notNumber("--limit", " 3")},
        {{"audio-check", f.root, "--limit", "0"},
         1,
         "a bad count",
         usageOf("audio-check"),
         tooSmall("--limit", 1, "0")},
        {{"audio-check", f.root, "--limit", "-1"},
         1,
         "a bad count",
         usageOf("audio-check"),
         tooSmall("--limit", 1, "-1")},
        {{"audio-index", f.root, "--threads", "four"},
         1,
         "a bad count",
         usageOf("audio-index"),
         notNumber("--threads", "four")},
        {{"audio-index", f.root, "--threads", "-2"},
         1,
         "a bad count",
         usageOf("audio-index"),
         tooSmall("--threads", 0, "-2")},
        {{"dupes", "--volume", f.root, "--threads", "x"},
         1,
         "a bad count",
         usageOf("dupes"),
         notNumber("--threads", "x")},
        {{"dupes", "--volume", f.root, "--threads", "-3"},
         1,
         "a bad count",
         usageOf("dupes"),
         tooSmall("--threads", 0, "-3")},
        {{"api", "status", "--limit", "x"}, 1, "a bad count", usageOf("api"), notNumber("--limit", "x")},
        {{"api", "search", "x", "--limit", "-3", "--socket", ok},
         1,
         "a bad count",
         usageOf("api"),
         tooSmall("--limit", 1, "-3")},
        {{"api", "search", "x", "--limit", "0", "--socket", ok},
         1,
         "a bad count",
         usageOf("api"),
         tooSmall("--limit", 1, "0")},
        // A path that cannot be used: a failure line that names it, status 1.
        {{"scan", f.missing, "--mode", "fm"},
         1,
         "cannot be opened",
         "cannot open " + f.missing + "\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"gen-tree", "~/QuorvantaTestTreeFile", "--files", "3"},
         1,
         "cannot be made",
         "",
         failureLine("cannot create", f.homeFile, ENOTDIR)},
        {{"search", "a", "--volume", f.missing},
         1,
         "cannot be scanned",
         "error: cannotOpen(\"" + f.missing + "\")\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"bench-search", f.missing}, 1, "cannot be scanned", any, failureLine("cannot open", f.missing, ENOENT)},
        {{"bench-search", f.file}, 1, "cannot be scanned", any, failureLine("cannot open", f.file, ENOTDIR)},
        {{"snap-save", f.missing, snapshot}, 1, "scan or save failed", any, failureLine("cannot open", f.missing, ENOENT)},
        {{"snap-save", f.root, f.missing + "/s.idx"}, 1, "scan or save failed", "save failed\n", any},
        {{"snap-load", f.missing},
         1,
         "cannot be loaded",
         "cannot load " + f.missing + "\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"snap-load", f.badList},
         1,
         "cannot be loaded",
         "cannot load " + f.badList + "\n",
         "quorvanta-cli: cannot read " + f.badList + ": its header is damaged or of another version\n"},
        {{"snap-load", f.folder},
         1,
         "cannot be loaded",
         "cannot load " + f.folder + "\n",
         failureLine("cannot read", f.folder, EISDIR)},
        {{"snap-top", f.missing}, 1, "cannot be loaded", "cannot load\n", failureLine("cannot open", f.missing, ENOENT)},
        {{"snap-top", f.folder}, 1, "cannot be loaded", "cannot load\n", failureLine("cannot read", f.folder, EISDIR)},
        {{"snap-reconcile", f.root, f.missing},
         1,
         "cannot load",
         "cannot load\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"snap-fseuuid", f.missing}, 1, "does not exist", "", failureLine("cannot open", f.missing, ENOENT)},
        {{"snap-replay", f.root, f.missing},
         1,
         "cannot be loaded",
         "cannot load " + f.missing + "\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"snap-replay", f.file, f.saved},
         1,
         "the root cannot be opened",
         "",
         failureLine("cannot open", f.file, ENOTDIR)},
        {{"audio-info", f.missing},
         1,
         "cannot be opened",
         f.missing + ": not parsed\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"audio-info", f.folder},
         1,
         "cannot be opened",
         f.folder + ": not parsed\n",
         failureLine("cannot open", f.folder, EISDIR)},
        {{"audio-check", f.missing}, 1, "cannot be read", "", failureLine("cannot open", f.missing, ENOENT)},
        {{"audio-check", f.file}, 1, "cannot be read", "", failureLine("cannot open", f.file, ENOTDIR)},
        {{"audio-check", "--list", f.missing}, 1, "cannot be read", "", failureLine("cannot read", f.missing, ENOENT)},
        {{"audio-check", "--list", f.folder}, 1, "cannot be read", "", failureLine("cannot read", f.folder, EISDIR)},
        {{"audio-check", "--list", f.badList},
         1,
         "cannot be read",
         "",
         "quorvanta-cli: cannot read " + f.badList + ": not UTF-8 text\n"},
        {{"audio-index", f.missing}, 1, "cannot be scanned", any, failureLine("cannot open", f.missing, ENOENT)},
        {{"dupes", "--snapshot", f.missing},
         1,
         "a snapshot cannot be loaded",
         "cannot load " + f.missing + "\n",
         failureLine("cannot open", f.missing, ENOENT)},
        {{"dupes", "--snapshot", f.badList},
         1,
         "a snapshot cannot be loaded",
         "cannot load " + f.badList + "\n",
         "quorvanta-cli: cannot read " + f.badList + ": its header is damaged or of another version\n"},
        {{"dupes", "--volume", f.missing}, 1, "a folder scanned", any, failureLine("cannot open", f.missing, ENOENT)},
        {{"dupes", "--volume", f.root, "--csv", f.missing + "/d.csv"}, 1, "an export cannot be written", any, any},
    };
    // Parsed once, after the fixture and the cases are built.
    const auto readme = readmeStatuses();
    std::set<std::pair<std::string, int>> reached;
    for (const auto& c : cases) {
        // Cases run in table order within one process.
        const StatusOutcome outcome = runInProcess(c.args);
        // Renders the argument vector for failure messages.
        const std::string shown = ::testing::PrintToString(c.args);
        // On a wrong status, both streams are printed to show why.
        EXPECT_EQ(outcome.status, c.status) << shown << "\n" << outcome.out << outcome.err;
        if (c.out) {
            EXPECT_EQ(outcome.out, *c.out) << shown;
        }
        if (c.err) {
            EXPECT_EQ(outcome.err, *c.err) << shown;
        }
        // The first argument is the command word, "api" and "mcp" included; the ASSERT ends the
        // whole test when a command has no row.
        const auto row = readme.find(c.args[0]);
        ASSERT_NE(row, readme.end()) << "the README's table has no row for " << c.args[0];
        bool listed = false;
        for (const ReadmeStatus& entry : row->second)
            listed = listed || (entry.status == c.status && entry.meaning.find(c.readme) != std::string::npos);
        EXPECT_TRUE(listed) << shown << ": the README's row of " << c.args[0] << " gives no status " << c.status
                            << " for \"" << c.readme << "\"";
        // Records the expected status, not the one the run returned, so this coverage holds only
        // when the status checks above pass.
        reached.emplace(c.args[0], c.status);
    }
    // Every command has its row, and every status a row gives is reached above.
    std::set<std::string> words;
    // The tool's own command table, the reference the README's rows are compared with.
    for (const Command& command : commands()) words.insert(std::string(command.word));
    std::set<std::string> rows;
    // Each status a row lists must be one some case expected for that command.
    for (const auto& [word, statuses] : readme) {
        rows.insert(word);
        for (const ReadmeStatus& entry : statuses)
            EXPECT_TRUE(reached.contains({word, entry.status}))
                << "no run ends with " << word << "'s status " << entry.status << " (" << entry.meaning << ")";
    }
    // A row whose cell yields no status still counts here, since readmeStatuses creates its entry
    // on any matching row.
    EXPECT_EQ(rows, words) << "the README's table and the command table name other subcommands";
    // The bad-count gen-tree cases name ~/QuorvantaTestTreeN, which resolves under dir; their
    // usage errors must stop before the tree is made.
    EXPECT_FALSE(fs::exists(f.dir / "QuorvantaTestTreeN")) << "a usage error made the tree";
    // Only bad-count cases named this path, so its existence would mean a usage error still
    // reached the save.
    EXPECT_FALSE(fs::exists(snapshot)) << "a usage error saved the snapshot";
}

// Each expression fails after the scan, as a bad filter value does: the query error and status 2.
TEST(CliStatuses, RegularExpressionsThatDoNotCompileAreQueryErrors) {
    // The fixture's root holds a.txt with 3 bytes, the one hit the good query below expects.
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
        // The volume is scanned before the query is compiled, so standard error already holds the
        // "indexed " line when the query fails with status 2.
        const StatusOutcome outcome = runInProcess({"search", c.query, "--volume", f.root});
        EXPECT_EQ(outcome.status, 2) << c.query;
        EXPECT_EQ(outcome.out, c.out) << c.query;
        EXPECT_TRUE(outcome.err.starts_with("indexed ")) << c.query << ": " << outcome.err;
    }
    // Quoting keeps "|" inside the expression instead of letting it split the query, as it does in
    // the unquoted "(a|" case above.
    const StatusOutcome good = runInProcess({"search", "regex:\"^(a|b)\\.txt$\"", "--volume", f.root});
    EXPECT_EQ(good.status, 0) << good.out;
    // Only the first output line is compared; its middle field is a.txt's 3 bytes.
    EXPECT_EQ(good.out.substr(0, good.out.find('\n') + 1), "-\t3\t" + f.file + "\n");
}

// The "csv:" and "m3u:" lines stay; a file not written also has its line on standard error, and
// ends the run with status 1 once both exports were tried.
TEST(CliStatuses, ExportsThatAreNotWritten) {
    const StatusFixture f;
    // A folder named like the m3u export stands in its way, so writing there fails with EISDIR.
    fs::create_directory(f.dir / "taken.m3u");
    // A writable path; cases 4 and 5 write it, and the last check reads its header.
    const std::string written = (f.dir / "groups.csv").string();
    // /dev/full is refused for its name before any write; a missing parent folder gives ENOENT; in
    // case 4 the csv succeeds while the m3u fails, which still ends with 1; only when both are
    // written is the status 0.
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
        // A dupes run over root limited to txt files on one thread; the case's exports are
        // appended after it.
        std::vector<std::string> args = {"dupes", "--volume", f.root, "--ext", "txt", "--threads", "1"};
        args.insert(args.end(), c.exports.begin(), c.exports.end());
        const StatusOutcome outcome = runInProcess(args);
        const std::string shown = ::testing::PrintToString(c.exports);
        EXPECT_EQ(outcome.status, c.status) << shown;
        // Only the tail is compared, where the "csv:" and "m3u:" lines end standard output.
        EXPECT_TRUE(outcome.out.ends_with(c.tail)) << shown << "\n" << outcome.out;
        // Only failure lines are picked out, so other standard error output does not affect the
        // count.
        const std::vector<std::string> failures = linesStartingWith(outcome.err, "quorvanta-cli: ");
        if (c.failure.empty()) {
            EXPECT_TRUE(failures.empty()) << shown << "\n" << outcome.err;
        } else {
            // ASSERT stops the test when the count differs, since failures[0] below would
            // otherwise read past the end.
            ASSERT_EQ(failures.size(), 1u) << shown << "\n" << outcome.err;
            // The split lines carry no newline, while failureLine ends with one.
            EXPECT_EQ(failures[0] + "\n", c.failure) << shown;
        }
    }
    // A failed write must leave the folder in its way untouched.
    EXPECT_TRUE(fs::is_directory(f.dir / "taken.m3u")) << "the folder in the way was kept";
    // The csv starts with its header row, showing the export written beside a failing one.
    EXPECT_TRUE(quorvanta::test::readFile(written).starts_with("group,kind,")) << "the export that could be written";
}

// search has no content index and reads no audio facts: a query that holds such terms gets one
// line on standard error saying where they are answered; its hits and status are as before.
TEST(CliStatuses, ContentAndAudioTermsSayWhereTheyAreAnswered) {
    const StatusFixture f;
    // The tail every note shares; audio notes add the audioIndex sentence.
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
    // Every query runs with --json against root, so notes can be told apart from the results.
    for (const auto& c : cases) {
        const StatusOutcome outcome = runInProcess({"search", c.query, "--volume", f.root, "--json"});
        // A note never changes the outcome: every query here ends with 0.
        EXPECT_EQ(outcome.status, 0) << c.query;
        // Notes go to standard error, so standard output starts with the JSON.
        EXPECT_TRUE(outcome.out.starts_with("{")) << c.query << ": standard output holds the JSON alone";
        // Exactly one note or none must appear, so a note printed twice fails; ext: and size:
        // terms are answered here and give no note.
        const std::vector<std::string> notes = linesStartingWith(outcome.err, "note: ");
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.query;
    }
}

}  // namespace
}  // namespace quorvanta::cli
