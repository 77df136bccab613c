/*
 * Checks how the entry reads its command line, normalises roots, overlays one-run settings and
 * sequences the help and desktop modes. readArgs puts a program path in front of each case's
 * options and reads them against the fixed folder kHere, so relative roots are expected under
 * /home/u/work. ColumnSets::forced is shared static state: each test that applies one-run settings
 * saves it first and restores it afterwards, so later tests see the value they started with. The
 * runEntry tests build on EntryWorld, whose exit seam records the status and what the mode
 * printed, so no process ends.
 */
#include "QuorvantaApp/model/entry/Entry.h"
#include "QuorvantaApp/model/entry/EntryOptions.h"

#include "QuorvantaApp/model/columns/KindStyle.h"
#include "platform/settings/FileSettings.h"
#include "tests/QuorvantaApp/model/entry/EntryTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
// The current folder for every read; "rel/x" becomes "/home/u/work/rel/x" and "../up" becomes
// "/home/u/up".
constexpr std::string_view kHere = "/home/u/work";

EntryOptions readArgs(Args rest) {
    // The program path goes first so each case lists only its options; the loop below checks that
    // read keeps it by expecting one more argument than the case gave.
    rest.insert(rest.begin(), "/usr/bin/quorvanta");
    return EntryOptions::read(std::move(rest), kHere);
}

TEST(EntryOptions, ReadsTheEdgesOfTheCommandLine) {
    struct Case {
        const char* what;
        Args args;
        bool persist;
        EntryMode mode;
        std::vector<std::string> roots;
        std::vector<std::string> queries;
    };
    // Only exact matches are options: "--root=/p", "--selftest2", "--no-persist " and "-h" leave a
    // persisting desktop with no roots or queries. Everything after the first --selftest is also a
    // query, yet a --root there still adds a root; for example "--root x" gives "/home/u/work/x".
    // --help sets the help mode and clears persisting unless it comes after --selftest.
    const Case cases[] = {
        {"no arguments: the desktop, persisting", {}, true, EntryMode::desktop, {}, {}},
        {"a last --root is ignored", {"--root", "/p", "--root"}, true, EntryMode::desktop, {"/p"}, {}},
        {"--no-persist", {"--no-persist"}, false, EntryMode::desktop, {}, {}},
        {"--selftest implies no persisting", {"--selftest"}, false, EntryMode::selfTest, {}, {}},
        {"--startup-bench alone persists", {"--startup-bench"}, true, EntryMode::startupBench, {}, {}},
        {"the benchmark wins over the self test",
         {"--startup-bench", "--selftest"},
         false,
         EntryMode::startupBench,
         {},
         {}},
        {"arguments after --selftest are queries, a --root among them a root too",
         {"--root", "/a", "--selftest", "remix", "--root", "x", "--no-persist"},
         false,
         EntryMode::selfTest,
         {"/a", "/home/u/work/x"},
         {"remix", "--root", "x", "--no-persist"}},
        {"queries follow the first --selftest only",
         {"--selftest", "a", "--selftest", "b"},
         false,
         EntryMode::selfTest,
         {},
         {"a", "--selftest", "b"}},
        {"options are whole arguments",
         {"--root=/p", "--selftest2", "--no-persist ", "--help=1", "-h", "help"},
         true,
         EntryMode::desktop,
         {},
         {}},
        {"--help wins over every mode", {"--startup-bench", "--help", "--selftest"}, false, EntryMode::help, {}, {}},
        {"--help after --selftest is a query", {"--selftest", "--help"}, false, EntryMode::selfTest, {}, {"--help"}},
        {"--help among other options", {"--root", "/p", "--no-persist", "--help"}, false, EntryMode::help, {"/p"}, {}},
    };
    // Each expectation carries c.what, so a failure names its case.
    for (const auto& c : cases) {
        const EntryOptions o = readArgs(c.args);
        EXPECT_EQ(o.persist, c.persist) << c.what;
        EXPECT_EQ(o.mode, c.mode) << c.what;
        EXPECT_EQ(o.roots, c.roots) << c.what;
        EXPECT_EQ(o.queries, c.queries) << c.what;
        // args holds the whole command line, program path included, in every mode.
        EXPECT_EQ(o.args.size(), c.args.size() + 1) << c.what;
    }
}

TEST(EntryOptions, RootsAreAbsoluteAndNormalisedWithoutResolvingLinks) {
    // Normalisation is purely lexical: repeated and trailing slashes go, "." and ".." fold, ".."
    // at "/" stays "/", and "" stays "" rather than becoming kHere.
    const std::pair<const char*, const char*> cases[] = {
        {".", "/home/u/work"},
        {"rel/x", "/home/u/work/rel/x"},
        {"../up", "/home/u/up"},
        {"/a/b/", "/a/b"},
        {"/", "/"},
        {"//a//b/", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/b/..", "/a"},
        {"/..", "/"},
        {"", ""},  // names no folder (the check refuses it), never the current one
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(absoluteRoot(typed, kHere), expected) << typed;
        // The same result must come through a parsed --root, so read uses absoluteRoot's rules.
        EXPECT_EQ(readArgs({"--root", typed}).roots, std::vector<std::string>{expected}) << typed;
    }
    // A link is kept as typed: the root names the link, not where it leads.
    quorvanta::test::TempDir dir;
    std::filesystem::create_directories(dir / "real");
    // A real folder with a link to it, so resolving the link would give a different path than
    // keeping it.
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // "link/." folds to dir/link, not dir/real, which shows the link is not followed.
    EXPECT_EQ(absoluteRoot("link/.", dir.path().string()), (dir / "link").string());
}

TEST(EntryOptions, ShowColumnsAndKindTakeTheirFirstOccurrenceWithAValue) {
    struct Case {
        const char* what;
        Args args;
        std::optional<ColumnSet> columns;
        std::optional<std::string> kind;
    };
    // A value is split on commas and its empty items are dropped. ",," gives a present but empty
    // set, while a flag with no value leaves the option unset. A flag is taken as a value, so
    // "--kind --kind badge" yields the kind "--kind".
    const Case cases[] = {
        {"empty items are dropped", {"--show-columns", "size,,kind"}, ColumnSet{"size", "kind"}, {}},
        {"only commas force an empty set", {"--show-columns", ",,"}, ColumnSet{}, {}},
        {"--show-columns as the last argument forces nothing", {"--root", "/p", "--show-columns"}, {}, {}},
        {"the first --show-columns counts",
         {"--show-columns", "date", "--show-columns", "size"},
         ColumnSet{"date"},
         {}},
        {"the first --kind wins", {"--kind", "description", "--kind", "badge"}, {}, "description"},
        {"--kind as the last argument changes nothing", {"--kind"}, {}, {}},
        {"a first --kind without a value is not skipped for a later one", {"--kind", "--kind", "badge"}, {}, "--kind"},
    };
    for (const auto& c : cases) {
        const EntryOptions o = readArgs(c.args);
        EXPECT_EQ(o.forcedColumns, c.columns) << c.what;
        EXPECT_EQ(o.kindStyle, c.kind) << c.what;
    }
}

TEST(EntryOptions, OneRunSettingsAreReadButNeverWritten) {
    quorvanta::test::TempDir dir;
    // The stored kind style is badge, so the overlay can be seen replacing it.
    const auto path = dir.write("settings.json", R"({"kindStyle": "badge", "showJunk": true})");
    // A byte copy of the file to prove later that applying the options wrote nothing.
    const std::string before = quorvanta::test::readFile(path);
    platform::FileSettings settings(path);
    // The baseline must hold or the checks after it prove nothing.
    ASSERT_EQ(kindStyle(settings), KindStyle::badge);

    // applyOneRunSettings changes the shared static forced set, so it is saved here for restoring.
    const auto saved = ColumnSets::forced;
    applyOneRunSettings(readArgs({"--kind", "description", "--show-columns", "size,,kind"}), settings);
    EXPECT_EQ(settings.text("kindStyle"), "description");
    EXPECT_EQ(kindStyle(settings), KindStyle::description);
    // "size,,kind" becomes {"size", "kind"}, its empty item dropped.
    EXPECT_EQ(ColumnSets::forced, (ColumnSet{"size", "kind"}));
    // The visible set for "audio" is the forced set with "name" first: {"name", "size", "kind"}.
    EXPECT_EQ(ColumnSets::visible("audio", settings), (ColumnSet{"name", "size", "kind"}));
    EXPECT_EQ(quorvanta::test::readFile(path), before);
    // A stored change of another key writes the file without the overlay's value.
    settings.setBoolean("showJunk", false);
    // Storing showJunk rewrites the file, yet a fresh reader still finds badge, so the overlay's
    // description is never saved.
    EXPECT_EQ(platform::FileSettings(path).text("kindStyle"), "badge");
    // Restored before the part below, which compares against the saved value.
    ColumnSets::forced = saved;

    // Without the options nothing changes.
    platform::FileSettings untouched(path);
    // A --kind with no value sets no kind style, so nothing may be overlaid.
    applyOneRunSettings(readArgs({"--kind"}), untouched);
    EXPECT_EQ(untouched.text("kindStyle"), "badge");
    EXPECT_EQ(ColumnSets::forced, saved);
}

// "--help" prints the program's usage and ends with 0 before anything else: no settings are
// applied, no model is made, the data folder is neither locked nor written (SingleInstanceTest:
// nor waited for while another instance holds it).
TEST(EntryOptions, HelpPrintsTheUsageAndTouchesNothing) {
    platform::FakeClock clock;
    app::test::EntryWorld world(clock);
    // The data folder's entry count before the run; help must leave it the same.
    const auto before = std::distance(fs::directory_iterator(world.data()), {});
    EntryServices services = world.services();
    services.usage = "usage: quorvanta [option]...\n  --help  print this text and end\n";
    // Making a model fails the test, since help must end before any model exists.
    services.dependencies = [](platform::MainQueue& main) {
        ADD_FAILURE() << "a model was made";
        return AppModel::Dependencies(main);
    };
    const auto saved = ColumnSets::forced;
    // The options before --help would set a kind style, forced columns and a root if any of them
    // were applied; the run must still return 0.
    EXPECT_EQ(runEntry({"quorvanta", "--kind", "description", "--show-columns", "size", "--root", "x", "--help"},
                       clock.now(), app::test::noDesktop(), services),
              0);
    EXPECT_EQ(world.ended, 0);
    // The usage is already in `out` when the exit seam reads it back.
    EXPECT_EQ(world.printedAtEnd, services.usage);
    // The in-memory settings were empty, so a kind style here could only come from --kind.
    EXPECT_EQ(world.settings.text("kindStyle"), std::nullopt) << "the one-run kind style was applied";
    EXPECT_EQ(ColumnSets::forced, saved) << "the forced columns were applied";
    EXPECT_EQ(std::distance(fs::directory_iterator(world.data()), {}), before) << "the data folder was written";
}

TEST(EntryOptions, TheDesktopRunnerIsAskedBeforeTheModelAndEndsTheProcessWithItsStatus) {
    platform::FakeClock clock;
    app::test::EntryWorld world(clock);
    EntryServices services = world.services();
    std::vector<std::string> steps;
    // Keeps the world's factory and wraps it so the step order can be recorded.
    const auto makeDeps = services.dependencies;
    services.dependencies = [&](platform::MainQueue& main) {
        steps.push_back("model");
        return makeDeps(main);
    };
    DesktopRunner runner;
    runner.prepare = [&] {
        steps.push_back("prepare");
        // A loop with status 0 means the runner can start, so the model is made next.
        return DesktopStart{&world.loop, 0};
    };
    runner.run = [&](const std::shared_ptr<AppModel>& model) {
        steps.push_back("run");
        // --no-persist reaches the model.
        EXPECT_FALSE(model->persist());
        std::vector<std::string> roots;
        for (const auto& volume : model->volumes.get()) roots.push_back(volume->root());
        // "music/" is resolved against the world's folder and loses its trailing slash.
        EXPECT_EQ(roots, std::vector<std::string>{(world.dir / "music").string()});
        // Written to `out` inside run; the exit seam reads it back, which shows the process ends
        // only after run returns.
        std::fputs("quit\n", world.out);
        // Status 3 must come back from runEntry and reach the exit seam unchanged.
        return 3;
    };
    fs::create_directories(world.dir / "music");
    EXPECT_EQ(runEntry({"quorvanta", "--no-persist", "--root", "music/"}, clock.now(), runner, services), 3);
    EXPECT_EQ(steps, (std::vector<std::string>{"prepare", "model", "run"}));
    EXPECT_EQ(world.ended, 3);
    EXPECT_EQ(world.printedAtEnd, "quit\n");

    // A runner that cannot start ends the process at once with its status, and no model is made.
    steps.clear();
    runner.prepare = [&] {
        steps.push_back("prepare");
        // A null loop means the runner cannot start; its status 2 ends the process.
        return DesktopStart{nullptr, 2};
    };
    EXPECT_EQ(runEntry({"quorvanta"}, clock.now(), runner, services), 2);
    // Only prepare ran: neither the model nor run was reached.
    EXPECT_EQ(steps, std::vector<std::string>{"prepare"});
    EXPECT_EQ(world.ended, 2);
}

}  // namespace
}  // namespace quorvanta::app
