// Forced roots that cannot be indexed: the check itself (on the real kernel, and a folder closed to
// the user as another uid sees it), and what each mode does with such roots through the entry in
// process. The modes run on a fake clock that moves whenever the loop is idle, with a short bench
// cap, so a mode that went on with a bad root would end (and fail here) instead of waiting.
#include "QuorvantaApp/model/entry/ForcedRoots.h"

#include "platform/fs/FakeFileSystem.h"
#include "tests/QuorvantaApp/model/entry/EntryTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LanguageScope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace quorvanta::app::test {
namespace {

// Builds the refusal text a check should give: an empty root is shown as a pair of quotes, and the
// reason is strerror's text for the error code.
std::string cannotIndex(const std::string& root, int error) {
    return "Quorvanta cannot index the folder " + (root.empty() ? std::string("“”") : root) + ": " + std::strerror(error);
}

TEST(ForcedRoots, EachRootThatCannotBeIndexedIsNamedWithTheSystemsReason) {
    // Pins the language so the refusals match the English text built here.
    const quorvanta::test::LanguageScope english;
    quorvanta::test::TempDir dir;
    const std::string good = (dir / "good").string(), other = (dir / "other").string();
    const std::string closed = (dir / "closed").string(), missing = (dir / "missing").string();
    const std::string file = dir.write("file.txt", "x").string();
    for (const std::string& folder : {good, other, closed}) fs::create_directories(folder);
    fs::create_directory_symlink(good, dir / "link");
    platform::FakeFileSystem files;
    // The fake file system fails opening "closed" with EACCES, so no real permissions are needed;
    // the other paths reach the real disk.
    files.fail(platform::FakeFileSystem::Op::open, closed, EACCES);
    // Counts this process's open descriptors, to show the check closes every folder it opens.
    const auto count = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const auto open = count();

    const ForcedRoots checked =
        ForcedRoots::check({good, missing, file, (dir / "link").string(), closed, "", other}, files);
    // The link is kept under its own path, not the folder it leads to.
    EXPECT_EQ(checked.usable, (std::vector<std::string>{good, (dir / "link").string(), other}));
    EXPECT_EQ(checked.refusals, (std::vector<std::string>{cannotIndex(missing, ENOENT), cannotIndex(file, ENOTDIR),
                                                          cannotIndex(closed, EACCES), cannotIndex("", ENOENT)}));
    EXPECT_EQ(count(), open) << "descriptors left open";
    // With no roots, the check on the default file system has nothing to accept.
    EXPECT_TRUE(ForcedRoots::check({}).usable.empty());
}

TEST(ForcedRoots, AFolderClosedToTheUserIsRefusedOnTheRealKernel) {
    // Only root can switch to another uid and make a folder that user cannot read.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a folder another user cannot read";
    const quorvanta::test::LanguageScope english;
    char pattern[] = "/tmp/quorvanta-roots-XXXXXX";  // traversable by the child, unlike $TMPDIR
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string open = (dir / "open").string(), closed = (dir / "closed").string();
    fs::create_directories(open);
    fs::create_directories(closed);
    // The top folder must be traversable by uid 65534; "closed" stays readable by root only.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);

    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        // setgid comes before setuid, since after setuid drops root the group can no longer be
        // changed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "skip: cannot switch to uid 65534";
        const ForcedRoots checked = ForcedRoots::check({closed, open});
        std::string told;
        for (const std::string& root : checked.usable) told += "usable " + root + "\n";
        for (const std::string& refusal : checked.refusals) told += refusal + "\n";
        return told;
    });
    // Removed before any skip or assertion, so the folder goes in every outcome.
    fs::remove_all(dir);
    // The child marks a skip with the "skip: " prefix, and substr(6) drops it for the message.
    if (outcome.output.starts_with("skip: ")) GTEST_SKIP() << outcome.output.substr(6);
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    // The closed root is refused with EACCES, and the open one stays usable.
    EXPECT_EQ(outcome.output, "usable " + open + "\n" + cannotIndex(closed, EACCES) + "\n");
}

// The roots of a model the desktop runner was given.
std::vector<std::string> volumeRoots(const AppModel& model) {
    std::vector<std::string> roots;
    for (const auto& volume : model.volumes.get()) roots.push_back(volume->root());
    return roots;
}

// Bench and self test end with status 1 on any bad root, even beside a good one. Serving ends with
// 1 only when no root is usable; otherwise it returns 0 and serves the good roots, while each bad
// one is still told.
TEST(EntryForcedRoots, MeasuringModesEndOnABadRootAndServingGoesOnWithTheOthers) {
    enum class Mode { bench, selfTest, serving };
    const struct {
        const char* name;
        Mode mode;
        std::vector<std::string> roots;  // relative to the world's folder
        int status;
        std::vector<std::string> told;    // the lines on the message stream: "missing", "file", "closed"
                                          // and "" name a refusal, anything else is told as it stands
        std::vector<std::string> served;  // the roots the serving model got
    } cases[] = {
        {"bench, missing", Mode::bench, {"missing"}, 1, {"missing"}, {}},
        {"bench, a file", Mode::bench, {"file"}, 1, {"file"}, {}},
        {"bench, closed", Mode::bench, {"closed"}, 1, {"closed"}, {}},
        {"bench, a good root and a missing one", Mode::bench, {"good", "missing"}, 1, {"missing"}, {}},
        {"self test, missing", Mode::selfTest, {"missing"}, 1, {"missing"}, {}},
        {"self test, a file", Mode::selfTest, {"file"}, 1, {"file"}, {}},
        {"self test, closed", Mode::selfTest, {"closed"}, 1, {"closed"}, {}},
        {"self test, a file and a good root", Mode::selfTest, {"file", "good"}, 1, {"file"}, {}},
        {"serving, missing", Mode::serving, {"missing"}, 1, {"missing"}, {}},
        {"serving, a file", Mode::serving, {"file"}, 1, {"file"}, {}},
        {"serving, every kind", Mode::serving, {"closed", "file", "missing"}, 1, {"closed", "file", "missing"}, {}},
        {"serving, the others stay",
         Mode::serving,
         {"missing", "good", "file", "other", "closed"},
         0,
         {"missing", "file", "closed"},
         {"good", "other"}},
        // An empty root (an unset variable in `--root "$DIR"`) is refused, never the current folder.
        {"bench, an empty root", Mode::bench, {""}, 1, {""}, {}},
        {"self test, an empty root", Mode::selfTest, {""}, 1, {""}, {}},
        {"serving, an empty root", Mode::serving, {""}, 1, {""}, {}},
        {"serving, an empty root beside a good one", Mode::serving, {"", "good"}, 0, {""}, {"good"}},
        {"bench, no root and no source",
         Mode::bench,
         {},
         1,
         {"Quorvanta has nothing to index: no --root was given and no drives or folders are chosen."},
         {}},
        {"self test, no root and no source",
         Mode::selfTest,
         {},
         1,
         {"Quorvanta has nothing to index: no --root was given and no drives or folders are chosen."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeClock clock;
        EntryWorld world(clock);
        // When the loop has nothing to run, the clock jumps to its next deadline, so timers fire
        // at once and the test never waits.
        world.loop.setIdleHookForTesting([&] { clock.advanceTo(*clock.nextDeadline()); });
        const auto at = [&](const std::string& name) { return (world.dir / name).string(); };
        // Fresh folders for each case, since each case builds a new world in a new temporary
        // folder.
        for (const char* folder : {"good", "other", "closed"}) fs::create_directories(world.dir / folder);
        world.dir.write("file", "x");
        platform::FakeFileSystem files;
        files.fail(platform::FakeFileSystem::Op::open, at("closed"), EACCES);
        EntryServices services = world.services();
        services.files = &files;
        // A 10 ms cap on the fake clock makes a bench that went on past a bad root end quickly.
        services.benchCap = std::chrono::milliseconds(10);

        std::vector<std::string> args{"quorvanta", "--no-persist"};
        // Roots are given as typed, relative to the world's folder; "" stays an empty root.
        for (const std::string& root : c.roots) args.insert(args.end(), {"--root", root});
        if (c.mode == Mode::bench) args.push_back("--startup-bench");
        if (c.mode == Mode::selfTest) args.push_back("--selftest");
        std::optional<std::vector<std::string>> served;
        // Measuring modes keep the runner that fails if prepare is reached.
        DesktopRunner runner = noDesktop();
        if (c.mode == Mode::serving) {
            runner.prepare = [&] { return DesktopStart{&world.loop, 0}; };
            runner.run = [&](const std::shared_ptr<AppModel>& model) {
                // Records the roots the serving model got, so the case can compare them.
                served = volumeRoots(*model);
                return 0;
            };
        }

        EXPECT_EQ(runEntry(args, clock.now(), runner, services), c.status);
        EXPECT_EQ(world.ended, c.status);
        std::string told;
        for (const std::string& line : c.told) {
            // Short names stand for the refusal texts for the paths built in this world; any other
            // line is expected exactly as written.
            const std::map<std::string, std::string> refusals = {{"missing", cannotIndex(at("missing"), ENOENT)},
                                                                 {"file", cannotIndex(at("file"), ENOTDIR)},
                                                                 {"closed", cannotIndex(at("closed"), EACCES)},
                                                                 {"", cannotIndex("", ENOENT)}};
            const auto refusal = refusals.find(line);
            told += (refusal == refusals.end() ? line : refusal->second) + "\n";
        }
        EXPECT_EQ(world.told(), told);
        // Nothing reached `out`, so no mode printed results after a refusal.
        EXPECT_EQ(world.printedAtEnd, "") << "a measuring mode ran";
        if (c.served.empty()) {
            // An empty served list means the desktop must not have run at all.
            EXPECT_FALSE(served) << "the desktop ran";
        } else {
            std::vector<std::string> expected;
            for (const std::string& root : c.served) expected.push_back(at(root));
            EXPECT_EQ(served, expected);
        }
    }
}

}  // namespace
}  // namespace quorvanta::app::test
