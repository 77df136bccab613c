/*
 * Tests for the atomic file writer and its sweep of leftover temporaries. Each test works in a
 * fresh TempDir, writes through writeFileAtomically or an AtomicFile handle, then checks the
 * target's bytes and mode and that the folder holds no stray names. A handle writes into a
 * temporary in the target's folder, through writeAt or its raw descriptor, and the target shows
 * nothing new until commit. Cases needing signals, file-size limits or a kill run in forked
 * children, so those settings stay out of the test process. The sweep tests mix leftovers of dead
 * and live writers with look-alike names and expect only the dead writers' files to go.
 */
#include "platform/fs/AtomicFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::readFile;
using quorvanta::test::TempDir;

// The names come back sorted and from one level only, so a whole listing can be compared with an
// expected list whatever the directory order; any leftover temporary shows up as an extra name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheWholeFileWithTheCallersMode) {
    struct Case {
        const char* what;
        mode_t mode;
        bool existed;
    };
    const Case cases[] = {
        {"cache file over an old one", 0600, true},
        {"export, new file", 0644, false},
    };
    // A known mask makes the expected mode predictable: neither 0600 nor 0644 has a bit that 022
    // clears, so the file must end with exactly the mode passed in. The old mask is restored after
    // the loop.
    const mode_t oldMask = umask(022);
    for (const auto& c : cases) {
        TempDir dir;
        const auto target = dir / "out.bin";
        // The old file is 10,000 bytes and "new contents" only 12, so an in-place write that did
        // not drop the old length would leave trailing 'o' bytes and fail the comparison.
        if (c.existed) dir.write("out.bin", std::string(10'000, 'o'));
        // The call returns a std::error_code, which converts to false on success.
        EXPECT_FALSE(writeFileAtomically(target, "new contents", c.mode)) << c.what;
        EXPECT_EQ(readFile(target), "new contents") << c.what;
        EXPECT_EQ(test::fileMode(target), c.mode) << c.what;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bin"}) << c.what;
    }
    umask(oldMask);
}

TEST(AtomicFile, PositionalWritesAndExtensionThroughTheDescriptor) {
    TempDir dir;
    std::error_code error;
    auto file = AtomicFile::create(dir / "snap.idx", 0600, error);
    ASSERT_TRUE(file) << error.message();
    EXPECT_EQ(file->target(), dir / "snap.idx");
    // Sections written out of order, the file extended past the last one, the header last.
    EXPECT_FALSE(file->writeAt(16, "section"));
    // Growing the temporary through the handle's descriptor to 32 bytes leaves a gap from byte 23,
    // where "section" (16 + 7) ends, up to byte 32; that gap reads back as zero bytes, as the
    // expected string built below holds.
    ASSERT_EQ(ftruncate(file->fd(), 32), 0);
    EXPECT_FALSE(file->writeAt(0, "HEAD"));
    EXPECT_FALSE(fs::exists(dir / "snap.idx")) << "visible before commit";
    EXPECT_FALSE(file->commit());
    // Committing gives up the descriptor, which then reads as -1.
    EXPECT_EQ(file->fd(), -1);
    std::string expected(32, '\0');
    expected.replace(0, 4, "HEAD");
    expected.replace(16, 7, "section");
    EXPECT_EQ(readFile(dir / "snap.idx"), expected);
}

TEST(AtomicFile, DroppedWithoutCommitLeavesNothing) {
    TempDir dir;
    dir.write("keep.txt", "old");
    {
        std::error_code error;
        auto file = AtomicFile::create(dir / "keep.txt", 0600, error);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->writeAt(0, "half of the new"));
        // The temporary exists while the handle lives. Leaving the block destroys the handle
        // uncommitted, and the checks after the block expect the target still to read "old" and
        // the temporary to be gone.
        EXPECT_TRUE(fs::exists(file->tempPath()));
    }
    EXPECT_EQ(readFile(dir / "keep.txt"), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"keep.txt"});
}

TEST(AtomicFile, MissingFolderIsAnError) {
    TempDir dir;
    // Missing parent folders are not created: two missing levels give ENOENT, and nothing is left
    // behind in the folder.
    const auto error = writeFileAtomically(dir / "no" / "such" / "file", "x", 0600);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotFollowed) {
    TempDir dir;
    dir.write("victim", "precious");
    fs::create_symlink(dir / "victim", dir / "target");
    EXPECT_FALSE(writeFileAtomically(dir / "target", "new", 0600));
    EXPECT_EQ(readFile(dir / "victim"), "precious");
    // The link itself is replaced by a regular file holding the new bytes, while the file it
    // pointed to keeps its bytes.
    EXPECT_FALSE(fs::is_symlink(dir / "target"));
    EXPECT_EQ(readFile(dir / "target"), "new");
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string old = "the old complete version\n";
    const auto target = dir.write("data.json", old);
    // This runs in a forked child because the file-size limit and the ignored SIGXFSZ would
    // otherwise stay in force for the rest of the tests. The 4096-byte limit is far below the 1
    // MiB write, so the write fails partway, and the child hands back the error text for the
    // parent to compare.
    const auto child = quorvanta::test::runInChild([&]() -> std::string {
        // A file-size limit binds root too; ignoring SIGXFSZ turns the overrun into EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        return writeFileAtomically(target, std::string(1 << 20, 'n'), 0600).message();
    });
    ASSERT_TRUE(child.succeeded) << child.output;
    EXPECT_EQ(child.output, std::make_error_code(std::errc::file_too_large).message());
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.json"});
}

// Two writers each replace a 64 KiB file 150 times with one repeated letter while a third thread
// reads in a loop. A read counts as torn if its size is not 64 KiB or it holds more than one byte
// value, for example 'a's followed by 'b's or leftover '0's. writersLeft stops the reader once
// both writers are done.
TEST(AtomicFile, ConcurrentWritersAlwaysLeaveOneCompleteVersion) {
    TempDir dir;
    const auto target = dir / "shared.dat";
    constexpr std::size_t kSize = 64 * 1024;
    ASSERT_FALSE(writeFileAtomically(target, std::string(kSize, '0'), 0600));
    std::atomic<int> writersLeft{2};
    std::atomic<int> torn{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (char letter : {'a', 'b'})
        threads.emplace_back([&, letter] {
            for (int i = 0; i < 150; ++i)
                if (writeFileAtomically(target, std::string(kSize, letter), 0600)) failed.fetch_add(1);
            writersLeft.fetch_sub(1);
        });
    threads.emplace_back([&] {
        while (writersLeft.load() > 0) {
            const auto bytes = readFile(target);
            // The size test comes first, so bytes[0] is only read on a string of full length and
            // never on an empty one.
            if (bytes.size() != kSize || bytes.find_first_not_of(bytes[0]) != std::string::npos) torn.fetch_add(1);
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "a reader saw a mixed or partial file";
    const auto last = readFile(target);
    EXPECT_TRUE(last == std::string(kSize, 'a') || last == std::string(kSize, 'b'));
    // None of the 300 writes leaves a temporary behind.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shared.dat"});
}

// A writer killed with SIGKILL in the middle of its writes: its temporary file stays behind.
fs::path temporaryOfAKilledWriter(const fs::path& target) {
    // The pipe carries the temporary's path from child to parent, ended by a newline, so the
    // parent only kills once the temporary exists and holds data. The child then rewrites 64 KiB
    // chunks at sixteen offsets forever, so it is in the middle of writing when SIGKILL arrives.
    // Any failure returns an empty path.
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t pid = fork();
    // The child leaves through _exit so that the parent's atexit handlers and static destructors
    // do not run in it.
    if (pid == 0) {
        close(ready[0]);
        std::error_code error;
        auto file = AtomicFile::create(target, 0600, error);
        if (!file) _exit(1);
        const std::string chunk(64 * 1024, 'k');
        if (file->writeAt(0, chunk)) _exit(1);
        const std::string temp = file->tempPath().string() + "\n";
        if (write(ready[1], temp.data(), temp.size()) != static_cast<ssize_t>(temp.size())) _exit(1);
        for (std::uint64_t i = 1;; ++i) file->writeAt((i % 16) * chunk.size(), chunk);  // until killed
    }
    close(ready[1]);
    std::string temp;
    char c;
    while (pid > 0 && read(ready[0], &c, 1) == 1 && c != '\n') temp += c;
    close(ready[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that ended any other way than by SIGKILL stopped on its own, so its name is not
        // returned and the caller's check fails.
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return {};
    }
    return temp;
}

TEST(AtomicFileSweep, RemovesTheTemporariesOfWritersThatAreGoneAndNothingElse) {
    TempDir dir;
    TempDir elsewhere;
    const auto target = dir / "vol.idx";
    ASSERT_FALSE(writeFileAtomically(target, "the saved snapshot", 0600));
    // Killed a moment ago: however young, its file has no writer left.
    const fs::path leftover = temporaryOfAKilledWriter(target);
    ASSERT_FALSE(leftover.empty()) << "the child wrote no temporary name or was not killed";
    ASSERT_TRUE(fs::is_regular_file(leftover)) << leftover;
    ASSERT_EQ(leftover.parent_path(), dir.path());
    // One of the pattern that no writer holds (left by a program that marked nothing).
    const auto unmarked = dir.write(".history.json.tmp-abcdefghijkl", "half");
    // A writer still at work, in this process.
    std::error_code error;
    // Its temporary has the pattern too, but its writer is alive in this process, so the sweep
    // must keep it.
    auto running = AtomicFile::create(dir / "settings.json", 0600, error);
    ASSERT_TRUE(running) << error.message();
    ASSERT_FALSE(running->writeAt(0, "{}"));

    // Entries that are not this writer's temporary files, or not regular files.
    const std::vector<std::string> others = {
        "vol.idx.tmp-abcdefghijkl",       // not hidden
        ".vol.idx.tmp-abcdefghijk",       // 11 letters
        ".vol.idx.tmp-abcdefghijklm",     // 13 letters
        ".vol.idx.tmp-ABCDEFGHIJKL",      // capitals
        ".vol.idx.tmp-abcdefghij-_",      // other characters
        ".tmp-abcdefghijkl",              // no target name
        ".vol.idx.tmp-abcdefghijkl.bak",  // more after the suffix
        ".vol.idx.tm-abcdefghijkl",       // another mark
        "notes.txt",
    };
    // Together with these, the folder, the symlink and the FIFO below carry matching names but are
    // not regular files at the top level, and all of them must stay.
    for (const auto& name : others) dir.write(name, "keep");
    fs::create_directory(dir / ".folder.tmp-abcdefghijkl");
    dir.write(".folder.tmp-abcdefghijkl/.inner.tmp-abcdefghijkl", "keep");
    const auto linked = elsewhere.write(".linked.tmp-abcdefghijkl", "not ours to remove");
    fs::create_symlink(linked, dir / ".link.tmp-abcdefghijkl");
    ASSERT_EQ(mkfifo((dir / ".pipe.tmp-abcdefghijkl").c_str(), 0600), 0);
    // The listing is taken before the sweep, so the expected result is everything except the two
    // names that should be removed.
    const auto before = namesIn(dir.path());

    // The count 2 is the killed writer's leftover plus the unmarked file.
    EXPECT_EQ(sweepTemporaries(dir.path(), error), 2u);
    EXPECT_FALSE(error) << error.message();
    std::vector<std::string> expected;
    for (const auto& name : before)
        if (name != leftover.filename() && name != unmarked.filename()) expected.push_back(name);
    EXPECT_EQ(namesIn(dir.path()), expected);
    EXPECT_EQ(readFile(target), "the saved snapshot");
    EXPECT_TRUE(fs::exists(dir / ".folder.tmp-abcdefghijkl/.inner.tmp-abcdefghijkl"))
        << "only the folder itself is swept";
    EXPECT_EQ(readFile(linked), "not ours to remove");

    EXPECT_EQ(sweepTemporaries(dir.path(), error), 0u) << "a second sweep finds nothing";
    // Only a temporary that survived the sweep can still be committed into place.
    EXPECT_FALSE(running->commit()) << "the running writer's temporary was left alone";
    EXPECT_EQ(readFile(dir / "settings.json"), "{}");
}

TEST(AtomicFileSweep, UnreadableFolderIsAnError) {
    TempDir dir;
    std::error_code error;
    // The count is 0 for both a missing folder (ENOENT) and a plain file (ENOTDIR), with the cause
    // given through the out-parameter.
    EXPECT_EQ(sweepTemporaries(dir / "missing", error), 0u);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    const auto file = dir.write("plain", "x");
    EXPECT_EQ(sweepTemporaries(file, error), 0u);
    EXPECT_EQ(error, std::errc::not_a_directory);
}

}  // namespace
}  // namespace quorvanta::platform
