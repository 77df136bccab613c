// quorvanta-headless run as a user runs it: no display, a private home, two roots made here.
#include "tests/QuorvantaApp/model/entry/EntryTestSupport.h"
#include "tests/support/RunProgram.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace quorvanta::app::test {
namespace {

using quorvanta::test::RunOptions;
using quorvanta::test::runProgram;
using quorvanta::test::RunResult;


// Roots alpha and beta: ASCII names, some holding "remix", some ".flac" and ".mp3" files, a
// folder named like a FLAC file, nothing hidden or junk.
struct TwoRoots {
    // Every file is written empty; "alpha/live.FLAC" becomes a folder holding track.wav, and
    // "beta/empty" a folder with nothing in it.
    TwoRoots() {
        for (const char* file : {"alpha/Remix One.flac", "alpha/two.mp3", "alpha/sets/remix-set.MP3",
                                 "alpha/sets/deep/notes.txt", "alpha/live.FLAC/track.wav", "beta/song.Flac",
                                 "beta/old remixes/a.mp3", "beta/old remixes/b.ogg", "beta/cover.jpg"})
            dir.write(file, "");
        fs::create_directories(dir / "beta/empty");
    }
    fs::path alpha() const { return dir / "alpha"; }
    fs::path beta() const { return dir / "beta"; }

    quorvanta::test::TempDir dir;
};

std::string lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Entries below `root` (the root itself not counted) that `keep` accepts.
template <class Keep>
std::size_t countBelow(const fs::path& root, Keep keep) {
    std::size_t n = 0;
    // Counts files and folders at every depth.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (keep(entry)) ++n;
    return n;
}

RunOptions noDisplay(const fs::path& home) {
    RunOptions options;
    options.home = home;
    // With both display variables unset, the run cannot reach a display.
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
}

// Files in the data folder of a private home; the folder itself may exist.
std::size_t dataFiles(const fs::path& home) {
    const fs::path data = home / ".local/share/Quorvanta";
    if (!fs::exists(data)) return 0;
    // Counts every entry at any depth; a folder with nothing in it counts as 0.
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(data), {}));
}

TEST(HeadlessBinary, StartupBenchPrintsOneLineAndWritesNothingWithoutPersisting) {
    TwoRoots roots;
    quorvanta::test::TempDir home;
    const RunResult r = runProgram(
        kHeadless,
        {"--startup-bench", "--no-persist", "--root", roots.alpha().string(), "--root", roots.beta().string()},
        noDisplay(home.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // One line naming both roots, with at least one row.
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(startup: [0-9]+ ms from main\(\) to [1-9][0-9]* rows \(alpha=[0-9]+ scan, beta=[0-9]+ scan\))")))
        << lines[0];
    EXPECT_EQ(dataFiles(home.path()), 0u);
}

TEST(HeadlessBinary, SelfTestCountsTheRootsAndRunsTheDefaultQueriesWithEverySortKey) {
    TwoRoots roots;
    quorvanta::test::TempDir home;
    // Roots first: everything after --selftest is a query.
    const RunResult r =
        runProgram(kHeadless, {"--root", roots.alpha().string(), "--root", roots.beta().string(), "--selftest"},
                   noDisplay(home.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    // A leading "live: " line may or may not appear, so it is dropped before counting.
    if (!lines.empty() && lines[0].starts_with("live: ")) lines.erase(lines.begin());
    // One scan line plus 4 queries times 5 sort keys makes 21.
    ASSERT_EQ(lines.size(), 21u) << r.out;

    const auto all = [](const fs::directory_entry&) { return true; };
    // alpha holds 8 entries and beta 6; the scan line counts each root too, so it expects alpha=9,
    // beta=7.
    const std::size_t alpha = countBelow(roots.alpha(), all), beta = countBelow(roots.beta(), all);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(scan done in [0-9]+\.[0-9] s: alpha=)" + std::to_string(alpha + 1) +
                                              ", beta=" + std::to_string(beta + 1))))
        << lines[0];

    const auto named = [](auto test) {
        return [test](const fs::directory_entry& e) { return test(lower(e.path().filename().string()), e); };
    };
    const auto both = [&](auto keep) { return countBelow(roots.alpha(), keep) + countBelow(roots.beta(), keep); };
    // The counts follow the fixtures: "remix" matches any name in any case, folders included,
    // giving 3. "ext:flac" takes regular files only, so the folder live.FLAC is left out, giving
    // 2. "*.mp3" gives 3, and the empty query gives all 14 entries below the roots.
    const std::pair<std::string, std::size_t> queries[] = {
        {"remix", both(named([](const std::string& n, const auto&) { return n.find("remix") != std::string::npos; }))},
        {"ext:flac", both(named([](const std::string& n, const fs::directory_entry& e) {
             return e.is_regular_file() && n.ends_with(".flac");
         }))},
        {"*.mp3", both(named([](const std::string& n, const auto&) { return n.ends_with(".mp3"); }))},
        {"", alpha + beta},
    };
    std::size_t at = 1;
    for (const auto& [query, rows] : queries) {
        for (const char* key : {"name", "path", "size", "date", "created"}) {
            // The text up to "rows in " must match exactly; the timing after it is checked by the
            // pattern.
            const std::string head = "query '" + query + "' sort " + key + ": " + std::to_string(rows) + " rows in ";
            EXPECT_TRUE(lines[at].starts_with(head) &&
                        std::regex_match(lines[at].substr(head.size()),
                                         std::regex(R"([0-9]+\.[0-9] ms \(search\+full ordering\))")))
                << "expected " << head << "…, got " << lines[at];
            ++at;
        }
    }
    // The self test does not persist, so nothing appears in the data folder.
    EXPECT_EQ(dataFiles(home.path()), 0u);
}

// "--help" answers on standard output with the modes and options, one line each, and ends with
// 0: it serves nothing, so no data folder, settings folder or lock appears in the home.
TEST(HeadlessBinary, HelpPrintsTheUsageAndCreatesNoFolder) {
    quorvanta::test::TempDir home;
    const RunResult r = runProgram(kHeadless, {"--help"}, noDisplay(home.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "usage: quorvanta-headless [option]...");
    // Each option must start exactly one line, indented by two spaces.
    for (const char* option : {"--root DIR", "--no-persist", "--startup-bench", "--selftest", "--help"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(std::string("  ") + option); }),
                  1)
            << option << " in\n"
            << r.out;
    EXPECT_NE(r.out.find("serves"), std::string::npos) << r.out;
    // The private home must still be empty after --help.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 0) << "something was made in the home";
}

TEST(HeadlessBinary, LinksNoQtLibrary) {
    // readelf -d lists the libraries the binary needs as NEEDED entries.
    const RunResult r = runProgram("/usr/bin/readelf", {"-d", kHeadless.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Confirms the listing has NEEDED entries, so the missing libQt below means something.
    EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quorvanta::app::test
