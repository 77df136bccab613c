/*
 * Tests for running outside programs. runChildProgram runs one to its end under a time limit and
 * an output bound, then reports stdout, exit status, timeout and overflow. startDetachedProgram
 * leaves one running in a session of its own and can report its end through a callback.
 * findProgramOnPath looks a name up in PATH, and RunningProgram and runProgram are the test
 * suite's own starters. Most tests write small /bin/sh scripts into a TempDir that report on
 * themselves through /proc (open descriptors, group or session, where the standard streams point),
 * so the checks see the child's own view. Detached programs act after the call returns, so those
 * checks poll.
 */
#include "platform/process/ChildProgram.h"
#include "platform/process/FindProgram.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/PollFor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The permissions call replaces the mode with owner read, write and execute, so the script can be
// run directly through its "#!/bin/sh" line.
fs::path script(const quorvanta::test::TempDir& dir, const std::string& name, const std::string& body) {
    const fs::path path = dir.write(name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Whether a process is gone (or only a zombie waiting for whoever adopted it).
bool gone(const std::string& pid) {
    // A zombie's State line carries 'Z', so it counts as gone. Once the process is fully reaped
    // the status file cannot be opened, the loop reads nothing, and the result is also true.
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
    }
    return true;
}

TEST(ChildProgram, ReadsOutputAndExitStatus) {
    quorvanta::test::TempDir dir;
    // With the script printing "$#|$1|$2", the output "2|a b|$HOME" shows two arguments, the space
    // kept inside the first and $HOME not expanded. The "err" written to stderr must not appear in
    // the output.
    const auto run = runChildProgram(script(dir, "p", "echo \"$#|$1|$2\"; echo err >&2; exit 3"), "name",
                                     {"a b", "$HOME"}, 10s, 1 << 20);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->output, "2|a b|$HOME\n") << "arguments reach the program unchanged, without a shell";
    EXPECT_EQ(run->exitStatus, 3);
    EXPECT_FALSE(run->succeeded());
    EXPECT_FALSE(run->timedOut);
}

TEST(ChildProgram, MissingOrNotExecutableProgramsDoNotStart) {
    quorvanta::test::TempDir dir;
    const fs::path plain = dir.write("plain", "#!/bin/sh\necho hi\n");
    // The three cases are a missing path, a script never made executable, and a folder; none of
    // them gives a result.
    for (const fs::path& program : {dir / "missing", plain, dir.path()})
        EXPECT_FALSE(runChildProgram(program, "x", {}, 10s, 1024)) << program;
}

TEST(ChildProgram, NoInheritedDescriptorsAndAGroupOfItsOwn) {
    quorvanta::test::TempDir dir;
    // A descriptor of ours without close-on-exec, which a careless spawn would hand down.
    const int leaked = 37;
    // The descriptor from open has no close-on-exec flag, and dup2 never sets one, so descriptor
    // 37 would be inherited unless the start closes it.
    ASSERT_EQ(dup2(open("/dev/null", O_RDONLY), leaked), leaked);
    // The script prints its open descriptors on one line, then "own-group" if field 5 of
    // /proc/$$/stat (its process group) equals its pid, then the targets of descriptors 0 and 2.
    const auto run = runChildProgram(script(dir, "p",
                                            "ls /proc/$$/fd | sort -n | tr '\\n' ' '; echo; "
                                            "set -- $(cut -d' ' -f5 /proc/$$/stat); [ \"$1\" = $$ ] && echo own-group; "
                                            "readlink /proc/$$/fd/0 /proc/$$/fd/2"),
                                     "p", {}, 10s, 1 << 20);
    close(leaked);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->succeeded());
    // The leading space, together with the trailing space tr leaves, lets " 37 " and " 0 1 2 "
    // match whole numbers anywhere on the line.
    const std::string fds = " " + run->output.substr(0, run->output.find('\n'));
    EXPECT_EQ(fds.find(" 37 "), std::string::npos) << "descriptors:" << fds;
    EXPECT_NE(fds.find(" 0 1 2 "), std::string::npos) << "descriptors:" << fds;
    EXPECT_NE(run->output.find("own-group"), std::string::npos) << run->output;
    // Both standard input and standard error read as /dev/null, so only standard output carries
    // data back.
    EXPECT_NE(run->output.find("\n/dev/null\n/dev/null\n"), std::string::npos)
        << "standard input and error are /dev/null; the child printed:\n"
        << run->output;
}

TEST(ChildProgram, LargeStandardErrorDoesNotBlock) {
    quorvanta::test::TempDir dir;
    // The 4,000,000 bytes on stderr must neither stall the child nor reach the output; only "done"
    // comes back.
    const auto run =
        runChildProgram(script(dir, "p", "head -c 4000000 /dev/zero >&2; echo done"), "p", {}, 30s, 1 << 20);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->succeeded());
    EXPECT_EQ(run->output, "done\n");
}

TEST(ChildProgram, TimeLimitKillsTheWholeGroup) {
    quorvanta::test::TempDir dir;
    const fs::path pids = dir / "pids";
    // The child starts a grandchild that keeps the output open, then both wait.
    const auto run =
        runChildProgram(script(dir, "p", "sleep 600 & echo $$ $! > '" + pids.string() + "'; echo started; wait"), "p",
                        {}, 500ms, 1 << 20);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->timedOut);
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->output, "started\n");
    std::ifstream in(pids);
    std::string child, grandchild;
    in >> child >> grandchild;
    ASSERT_FALSE(grandchild.empty());
    EXPECT_TRUE(gone(child));
    // The grandchild is polled for up to 2 seconds (100 × 20 ms), since after the kill it may
    // linger until its new parent collects it.
    for (int i = 0; i < 100 && !gone(grandchild); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone(grandchild)) << "no process is left behind";
}

TEST(ChildProgram, OutputBeyondTheBoundIsRefused) {
    quorvanta::test::TempDir dir;
    // The 100,000 bytes overrun the 4096-byte bound well before the 30 s limit, and the sleep
    // keeps the program running, so the result has to come from the bound rather than from the
    // program ending.
    const auto run = runChildProgram(script(dir, "p", "head -c 100000 /dev/zero; sleep 600"), "p", {}, 30s, 4096);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->tooLong);
    EXPECT_FALSE(run->succeeded());
    EXPECT_LE(run->output.size(), 4096u);
}

TEST(ChildProgram, ClosedOutputButStillRunningIsKilledAtTheLimit) {
    quorvanta::test::TempDir dir;
    // Closing stdout gives end-of-file on the pipe while the shell keeps running; the run must
    // still end through the time limit and report timedOut.
    const auto run = runChildProgram(script(dir, "p", "exec >&-; sleep 600"), "p", {}, 500ms, 1024);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->timedOut);
}

// Whether nothing is left of a process, not even a zombie waiting to be reaped.
bool reaped(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }


TEST(DetachedProgram, OutlivesTheCallInASessionOfItsOwnAndIsReaped) {
    quorvanta::test::TempDir dir;
    // The report is written to a .tmp name and then moved into place, so once the poll sees the
    // report it is complete. Field 6 of /proc/$$/stat is the session id. The script then waits for
    // the "go" file and writes its two arguments to "done".
    const fs::path report = dir / "report", go = dir / "go", done = dir / "done";
    // It reports how it was started, then keeps running until the test lets it end.
    const fs::path program = script(dir, "p",
                                    "fds=$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\n"
                                    "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && session=own-session\n"
                                    "links=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | tr '\\n' ' ')\n"
                                    "printf '%s\\n%s\\n%s\\n' \" $fds\" \"$session\" \"$links\" > '" +
                                        report.string() +
                                        ".tmp'\n"
                                        "mv '" +
                                        report.string() + ".tmp' '" + report.string() +
                                        "'\n"
                                        "while [ ! -e '" +
                                        go.string() +
                                        "' ]; do sleep 0.02; done\n"
                                        "echo \"$1 $2\" > '" +
                                        done.string() + "'\n");
    // A descriptor of ours without close-on-exec, which a careless spawn would hand down.
    const int leaked = 37;
    ASSERT_EQ(dup2(open("/dev/null", O_RDONLY), leaked), leaked);
    const DetachedStart start = startDetachedProgram(program.string(), "p", {"a b", "$HOME"});
    close(leaked);
    ASSERT_TRUE(start.started()) << start.message;
    EXPECT_EQ(start.error, 0);
    EXPECT_EQ(start.message, "");
    ASSERT_GT(start.pid, 0);

    ASSERT_TRUE(quorvanta::test::pollFor([&] { return fs::exists(report); })) << "the program never reported";
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }();
    ASSERT_EQ(lines.size(), 3u);
    // This is the same descriptor check as above, but here standard input, output and error all
    // point at /dev/null, so a detached program keeps no pipe to the caller.
    EXPECT_EQ((lines[0] + " ").find(" 37 "), std::string::npos) << "descriptors:" << lines[0];
    EXPECT_NE((lines[0] + " ").find(" 0 1 2 "), std::string::npos) << "descriptors:" << lines[0];
    EXPECT_EQ(lines[1], "own-session");
    EXPECT_EQ(lines[2], "/dev/null /dev/null /dev/null ") << "standard input, output and error";

    // Still running after the call returned; then it ends on its own and nothing is left of it.
    EXPECT_EQ(kill(start.pid, 0), 0);
    // "done" cannot exist yet, because the program is still looping until "go" appears.
    EXPECT_FALSE(fs::exists(done));
    dir.write("go", "");
    ASSERT_TRUE(quorvanta::test::pollFor([&] { return fs::exists(done); })) << "the program did not run on";
    EXPECT_EQ(quorvanta::test::readFile(done), "a b $HOME\n") << "arguments reach the program unchanged, without a shell";
    // Not even a zombie may remain, and the test never waits on this pid itself.
    EXPECT_TRUE(quorvanta::test::pollFor([&] { return reaped(start.pid); })) << "process " << start.pid << " was left a zombie";
}

TEST(DetachedProgram, AProgramThatCannotStartIsAClearError) {
    quorvanta::test::TempDir dir;
    const fs::path plain = dir.write("plain", "#!/bin/sh\necho hi\n");
    const struct {
        fs::path program;
        int error;
    } cases[] = {{dir / "missing", ENOENT}, {plain, EACCES}, {dir.path(), EACCES}};
    for (const auto& c : cases) {
        const DetachedStart start = startDetachedProgram(c.program.string(), "x", {});
        EXPECT_FALSE(start.started()) << c.program;
        EXPECT_EQ(start.error, c.error) << c.program;
        EXPECT_EQ(start.pid, -1) << c.program;
        EXPECT_EQ(start.message, c.program.string() + ": " + std::strerror(c.error));
    }
    // This pins the literal text for the missing case as well as the strerror-built form.
    EXPECT_EQ(startDetachedProgram((dir / "missing").string(), "x", {}).message,
              (dir / "missing").string() + ": No such file or directory");
}

// The tests' own way of starting programs: a program left running must not outlive a test
// program that ends without its clean-up (a sanitizer report, an abort), or it would hold
// ctest's output pipe open and stall the whole run.
// The reaping thread tells each program's end: its exit status, or -1 for an end by a signal;
// a program that never started tells nothing.
TEST(DetachedProgram, ItsEndIsToldWithTheExitStatus) {
    quorvanta::test::TempDir dir;
    std::mutex lock;
    std::map<std::string, int> ends;
    // Each callback records its status under the lock, because ends are reported on another thread
    // while the test polls the map.
    const auto tell = [&](const std::string& which) {
        return [&, which](int status) {
            const std::lock_guard<std::mutex> hold(lock);
            ends[which] = status;
        };
    };
    // The script exits with its argument as status, except "kill", where it sends itself SIGKILL
    // and is expected to be reported as -1.
    const fs::path program = script(dir, "ends", "case \"$1\" in kill) kill -KILL $$;; esac\nexit \"$1\"\n");
    for (const char* status : {"0", "3", "kill"})
        ASSERT_TRUE(startDetachedProgram(program.string(), "ends", {status}, tell(status)).started()) << status;
    // A program that never started must never call its callback, so "missing" must be absent from
    // the final map.
    EXPECT_FALSE(startDetachedProgram((dir / "missing").string(), "x", {}, tell("missing")).started());
    ASSERT_TRUE(quorvanta::test::pollFor([&] {
        const std::lock_guard<std::mutex> hold(lock);
        return ends.size() >= 3;
    })) << "an end was never told";
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(ends, (std::map<std::string, int>{{"0", 0}, {"3", 3}, {"kill", -1}}));
}

TEST(FindProgram, LooksInTheAbsoluteFoldersOfThePathEachTime) {
    quorvanta::test::TempDir dir;
    script(dir, "second/tool", "exit 0\n");
    dir.write("first/tool", "not executable");
    fs::create_directories(dir / "first/folder-tool");
    fs::create_directories(dir / "first/tool-dir");
    script(dir, "relative/tool", "exit 0\n");
    const std::string first = (dir / "first").string();
    const std::string second = (dir / "second").string();
    // The relative folder names the one with a tool, from the current folder: it is passed over.
    const std::string relative = fs::relative(dir / "relative", fs::current_path()).string();
    ASSERT_FALSE(relative.empty());
    ASSERT_NE(relative.front(), '/');
    // In this PATH, "first" has a tool that is not executable, the empty entry between the two
    // colons and the relative folder are passed over, and "second" has the runnable tool that is
    // expected to be found.
    quorvanta::test::EnvOverride path("PATH", first + "::" + relative + ":" + second);
    EXPECT_EQ(findProgramOnPath("tool"), second + "/tool");
    EXPECT_EQ(findProgramOnPath("folder-tool"), std::nullopt) << "a folder is no program";
    // An empty name, a name containing a slash and an absolute path all give no result.
    for (const char* name : {"", "second/tool", "/bin/sh"}) EXPECT_EQ(findProgramOnPath(name), std::nullopt) << name;

    script(dir, "first/late", "exit 0\n");
    // A program added after the earlier lookups is still found, so results are not kept between
    // calls.
    EXPECT_EQ(findProgramOnPath("late"), first + "/late") << "installed after the first look";
    quorvanta::test::EnvOverride unset("PATH", std::nullopt);
    EXPECT_EQ(findProgramOnPath("sh"), "/usr/bin/sh") << "without $PATH the usual folders";
}

TEST(TestRunProgram, AProgramLeftRunningEndsWithTheTestProgram) {
    const auto outcome = quorvanta::test::runInChild([] {
        // Never destroyed: the child leaves through _exit as an aborting test program would.
        const auto* sleeper = new test::RunningProgram("/bin/sleep", {"600"});
        return std::to_string(sleeper->pid());
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!gone(outcome.output) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone(outcome.output)) << "sleep " << outcome.output << " outlived the program that started it";
}

TEST(TestRunProgram, AProgramThatCannotStartIsAnError) {
    quorvanta::test::TempDir dir;
    // A missing program and a folder both throw std::runtime_error. A program that runs gives back
    // its status, stdout and stderr separately.
    EXPECT_THROW(test::runProgram(dir.path() / "missing", {}), std::runtime_error);
    EXPECT_THROW(test::RunningProgram(dir.path(), {}), std::runtime_error) << "a folder";
    const auto result = test::runProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
}

}  // namespace
}  // namespace quorvanta::platform
