// The live inotify source: decoding synthetic event buffers, a live temporary folder, the
// history replayed to a stream opened from an earlier id, and folders polled once the kernel
// refuses more watches, then watched again once it takes them (through a fake of the call, and
// through the kernel's own limit lowered in a user namespace of a child).
#include "platform/events/InotifySource.h"

#include "tests/platform/ManualExecutor.h"
#include "tests/platform/WatchRoom.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace quorvanta::platform {
namespace {

using namespace std::chrono_literals;

using test_support::ManualExecutor;

void addRecord(std::string& buffer, int wd, std::uint32_t mask, std::uint32_t cookie, const std::string& name) {
    inotify_event ev{};
    ev.wd = wd;
    ev.mask = mask;
    ev.cookie = cookie;
    ev.len = name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 1 + 15) / 16 * 16);
    buffer.append(reinterpret_cast<const char*>(&ev), sizeof ev);
    std::string padded = name;
    padded.resize(ev.len, '\0');
    buffer += padded;
}

TEST(InotifyDecode, SyntheticBuffers) {
    const std::map<int, std::string> watches = {{1, "/w"}, {2, "/w/sub\xff"}, {3, "/"}};
    auto pathOf = [&](int wd) -> const std::string* {
        const auto it = watches.find(wd);
        return it == watches.end() ? nullptr : &it->second;
    };
    std::string buffer;
    addRecord(buffer, 1, IN_MOVED_FROM, 77, "old");
    addRecord(buffer, 2, IN_MOVED_TO, 77, "new\xfe");
    addRecord(buffer, 1, IN_CREATE | IN_ISDIR, 0, "dir");
    addRecord(buffer, 1, IN_MOVED_TO | IN_ISDIR, 9, "moved-dir");
    addRecord(buffer, 1, IN_DELETE | IN_ISDIR, 0, "removed-dir");
    addRecord(buffer, 1, IN_MOVED_FROM | IN_ISDIR, 10, "left-dir");
    addRecord(buffer, 1, IN_DELETE, 0, "removed-file");
    addRecord(buffer, 3, IN_CREATE, 0, "top");
    addRecord(buffer, 2, IN_DELETE_SELF, 0, "");
    addRecord(buffer, 2, IN_IGNORED, 0, "");
    addRecord(buffer, 1, IN_UNMOUNT, 0, "");
    addRecord(buffer, 9, IN_CREATE, 0, "unknown-watch");
    addRecord(buffer, -1, IN_Q_OVERFLOW, 0, "");
    const InotifyDecoding d = decodeInotify(buffer.data(), buffer.size(), pathOf);
    EXPECT_EQ(d.events, (std::vector<FileEvent>{{0, kMovedFrom, "/w/old", 77},
                                                {0, kMovedTo, "/w/sub\xff/new\xfe", 77},
                                                {0, 0, "/w/dir"},
                                                {0, kMovedTo, "/w/moved-dir", 9},
                                                {0, 0, "/w/removed-dir"},
                                                {0, kMovedFrom, "/w/left-dir", 10},
                                                {0, 0, "/w/removed-file"},
                                                {0, 0, "/top"},
                                                {0, 0, "/w/sub\xff"},
                                                {0, kUnmount, "/w"}}));
    EXPECT_EQ(d.newFolders, (std::vector<std::string>{"/w/dir", "/w/moved-dir"}));
    EXPECT_EQ(d.goneFolders, (std::vector<std::string>{"/w/removed-dir", "/w/left-dir", "/w/sub\xff"}));
    EXPECT_EQ(d.forgotten, std::vector<int>{2});
    EXPECT_TRUE(d.overflow);

    // A record cut short at the end of the buffer is not read.
    for (std::size_t cut = 1; cut < 40; ++cut) {
        const InotifyDecoding part = decodeInotify(buffer.data(), buffer.size() - cut, pathOf);
        EXPECT_FALSE(part.overflow) << cut;
    }
}

struct Live {
    quorvanta::test::TempDir dir;
    FakeClock clock;
    std::unique_ptr<InotifySource> source;
    ManualExecutor target;
    std::vector<FileEvent> seen;

    explicit Live(InotifySource::AddWatch add = {}) : source(std::make_unique<InotifySource>(clock, std::move(add))) {}
    std::unique_ptr<EventStream> open(std::uint64_t since) {
        return source->open({dir.path().string()}, since, 300ms, target, [this](const std::vector<FileEvent>& events) {
            seen.insert(seen.end(), events.begin(), events.end());
        });
    }
    void drain() {
        source->drain();
        target.run();
    }
    bool saw(const std::string& path) const {
        for (const FileEvent& e : seen)
            if (e.path == path) return true;
        return false;
    }
};

TEST(InotifySource, LiveFolderAndHistory) {
    Live live;
    const std::string root = live.dir.path().string();
    live.source->watchFolder(root);
    const std::uint64_t id0 = live.source->currentId();
    auto stream = live.open(id0);
    live.drain();
    ASSERT_EQ(live.seen.size(), 1u);
    EXPECT_EQ(live.seen[0].flags, kHistoryDone);

    live.dir.write("file\xff", "x");
    mkdir((root + "/newdir").c_str(), 0755);
    live.drain();
    EXPECT_TRUE(live.saw(root + "/file\xff"));
    EXPECT_TRUE(live.saw(root + "/newdir"));
    // The new folder is watched at once: a file made in it is seen.
    live.dir.write("newdir/inner", "y");
    live.drain();
    EXPECT_TRUE(live.saw(root + "/newdir/inner"));
    for (std::size_t k = 1; k < live.seen.size(); ++k) EXPECT_GT(live.seen[k].id, live.seen[k - 1].id);
    const std::size_t liveCount = live.seen.size();

    // A second stream from the first id replays one item per folder, then history done.
    Live* l = &live;
    std::vector<FileEvent> replayed;
    auto second = l->source->open({root}, id0, 300ms, l->target,
                                  [&](const std::vector<FileEvent>& events) { replayed = events; });
    l->target.run();
    ASSERT_GE(replayed.size(), 3u);
    EXPECT_EQ(replayed.back().flags, kHistoryDone);
    EXPECT_GE(replayed.back().id, live.seen.back().id);
    EXPECT_EQ(live.seen.size(), liveCount);

    // An id from before the source started: "must scan" on each scope.
    std::vector<FileEvent> unknown;
    auto third =
        l->source->open({root}, 1, 300ms, l->target, [&](const std::vector<FileEvent>& events) { unknown = events; });
    l->target.run();
    EXPECT_EQ(unknown, (std::vector<FileEvent>{{unknown.at(0).id, kMustScanSubDirs, root},
                                               {unknown.at(1).id, kHistoryDone, ""}}));
}

// A renamed folder's watches follow it: what happens below it afterwards is told at its new
// place; once it leaves the watched folders, nothing below it is told at all.
TEST(InotifySource, RenamedFoldersTellChangesAtTheirNewPlace) {
    Live live;
    const std::string root = live.dir.path().string() + "/tree";
    const std::string outside = live.dir.path().string() + "/outside";
    for (const std::string& folder : {root, outside}) ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const char* folder : {"a", "a/x", "a/x/deep", "b"}) {
        ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0);
    }
    for (const char* folder : {"", "/a", "/a/x", "/a/x/deep", "/b"}) live.source->watchFolder(root + folder);
    auto stream = live.open(live.source->currentId());
    live.drain();
    live.seen.clear();

    ASSERT_EQ(rename((root + "/a/x").c_str(), (root + "/b/y").c_str()), 0);
    live.dir.write("tree/b/y/deep/file", "x");
    live.drain();
    ASSERT_GE(live.seen.size(), 3u);
    EXPECT_EQ(live.seen[0].flags, std::uint32_t{kMovedFrom});
    EXPECT_EQ(live.seen[0].path, root + "/a/x");
    EXPECT_EQ(live.seen[1].flags, std::uint32_t{kMovedTo});
    EXPECT_EQ(live.seen[1].path, root + "/b/y");
    EXPECT_NE(live.seen[0].cookie, 0u);
    EXPECT_EQ(live.seen[0].cookie, live.seen[1].cookie);
    EXPECT_TRUE(live.saw(root + "/b/y/deep/file"));
    EXPECT_FALSE(live.saw(root + "/a/x/deep/file"));
    EXPECT_EQ(live.source->watchedFolders(), 5u);

    // Moved out: the first half alone; the folders' watches go, and a change in them later is
    // told nowhere.
    ASSERT_EQ(rename((root + "/b/y").c_str(), (outside + "/y").c_str()), 0);
    live.drain();
    EXPECT_TRUE(live.saw(root + "/b/y"));
    live.seen.clear();
    live.dir.write("outside/y/deep/later", "z");
    live.drain();
    EXPECT_TRUE(live.seen.empty()) << live.seen.front().path;
    EXPECT_EQ(live.source->watchedFolders(), 3u);
}

TEST(InotifySource, WatchLimitPollsTheRest) {
    int allowed = 1;
    Live live([&](int fd, const char* path, std::uint32_t mask) {
        if (allowed-- > 0) return inotify_add_watch(fd, path, mask);
        errno = ENOSPC;
        return -1;
    });
    const std::string root = live.dir.path().string();
    mkdir((root + "/polled").c_str(), 0755);
    live.source->watchFolder(root);
    live.source->watchFolder(root + "/polled");
    EXPECT_EQ(live.source->watchedFolders(), 1u);
    EXPECT_EQ(live.source->polledFolders(), 1u);
    auto stream = live.open(live.source->currentId());
    live.drain();
    live.seen.clear();

    live.dir.write("polled/made", "1");
    struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    utimensat(AT_FDCWD, (root + "/polled").c_str(), later, 0);
    live.drain();
    EXPECT_FALSE(live.saw(root + "/polled/.")) << "not before the poll interval";
    live.clock.advance(InotifySource::kPollInterval);
    live.drain();
    EXPECT_TRUE(live.saw(root + "/polled/.")) << "the polled folder is reported for listing";
}

// Sets a folder's modification time to a moment no change of the test's can give it.
void touchLater(const std::string& folder, std::int64_t seconds) {
    const struct timespec later[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), later, 0), 0) << folder;
}

TEST(InotifySource, PolledFoldersAreWatchedAgainWhenTheKernelTakesWatches) {
    test_support::WatchRoom room(1);
    Live live(room.addWatch());
    const std::string root = live.dir.path().string();
    for (const char* folder : {"a", "a/b", "a-b", "c"}) ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0);
    live.source->watchFolder(root);
    for (const char* folder : {"a", "a/b", "a-b"}) live.source->watchFolder(root + "/" + folder);
    auto stream = live.open(live.source->currentId());
    auto other = live.source->open({root + "/a"}, live.source->currentId(), 300ms, live.target, [](const auto&) {});
    live.drain();
    EXPECT_EQ(live.source->polledFolders(), 3u);
    EXPECT_EQ(stream->polledFolders(), 3u);
    EXPECT_EQ(other->polledFolders(), 2u) << "a and a/b lie in the second stream's scope, a-b does not";

    // A removed folder leaves the polled set with the folders below it, as soon as its parent's
    // watch tells so; a folder whose name only starts the same stays.
    ASSERT_EQ(rmdir((root + "/a/b").c_str()), 0);
    ASSERT_EQ(rmdir((root + "/a").c_str()), 0);
    live.drain();
    EXPECT_EQ(live.source->polledFolders(), 1u);
    EXPECT_EQ(stream->polledFolders(), 1u);
    EXPECT_EQ(other->polledFolders(), 0u);

    // A change made while the folder is polled, before the next round gives it its watch: no
    // event will ever tell it, so the round reads the folder once more after adding the watch.
    live.dir.write("a-b/made-while-polled", "1");
    touchLater(root + "/a-b", 2'000'000'000);
    live.drain();
    live.seen.clear();
    room.set(10);  // another program let its watches go
    live.clock.advance(InotifySource::kPollInterval);
    live.drain();
    EXPECT_TRUE(live.saw(root + "/a-b/.")) << "the change made before the watch is reported";
    EXPECT_EQ(live.source->polledFolders(), 0u);
    EXPECT_EQ(stream->polledFolders(), 0u);
    EXPECT_EQ(live.source->watchedFolders(), 2u);
    live.dir.write("a-b/live", "2");
    live.drain();
    EXPECT_TRUE(live.saw(root + "/a-b/live")) << "watched live: seen without another poll round";

    // A watch that goes makes room: a polled folder gets it at once, without waiting for a round.
    room.set(0);
    live.source->watchFolder(root + "/c");
    EXPECT_EQ(stream->polledFolders(), 1u);
    ASSERT_EQ(unlink((root + "/a-b/made-while-polled").c_str()), 0);
    ASSERT_EQ(unlink((root + "/a-b/live").c_str()), 0);
    room.set(1);  // the kernel frees a-b's watch as it removes the folder
    ASSERT_EQ(rmdir((root + "/a-b").c_str()), 0);
    live.drain();
    EXPECT_EQ(live.source->polledFolders(), 0u);
    EXPECT_EQ(stream->polledFolders(), 0u);
    live.seen.clear();
    live.dir.write("c/inside", "3");
    live.drain();
    EXPECT_TRUE(live.saw(root + "/c/inside"));
}

bool writeProcFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    close(fd);
    errno = error;
    return written;
}

// Makes the calling process (a child of the test) the root of a user namespace of its own, where
// the kernel's inotify watch limit is its to set. Gives why it could not, "skip ..." when the
// system does not allow it.
std::string enterOwnUserNamespace() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER) != 0) return std::string("skip unshare(CLONE_NEWUSER): ") + std::strerror(errno);
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("mapping the user: ") + std::strerror(errno);
    return {};
}

TEST(InotifySource, TheKernelsWatchLimitLoweredThenRaised) {
    quorvanta::test::TempDir dir;
    const std::string root = dir.path().string();
    for (int k = 0; k < 6; ++k) ASSERT_EQ(mkdir((root + "/f" + std::to_string(k)).c_str(), 0755), 0);
    const quorvanta::test::ChildOutcome outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (std::string refused = enterOwnUserNamespace(); !refused.empty()) return refused;
        const std::string limit = "/proc/sys/user/max_inotify_watches";
        if (!writeProcFile(limit, "3"))
            return "skip the watch limit of a user namespace cannot be set here: " + std::string(std::strerror(errno));
        FakeClock clock;
        ManualExecutor target;
        InotifySource source(clock);
        source.watchFolder(root);
        for (int k = 0; k < 6; ++k) source.watchFolder(root + "/f" + std::to_string(k));
        if (source.watchedFolders() != 3 || source.polledFolders() != 4)
            return "under a limit of 3: watched " + std::to_string(source.watchedFolders()) + ", polled " +
                   std::to_string(source.polledFolders());
        std::vector<FileEvent> seen;
        const auto stream = source.open({root}, source.currentId(), 300ms, target, [&](const auto& events) {
            seen.insert(seen.end(), events.begin(), events.end());
        });
        if (stream->polledFolders() != 4) return "the stream counts " + std::to_string(stream->polledFolders());

        if (!writeProcFile(limit, "1000")) return "raising the limit: " + std::string(std::strerror(errno));
        clock.advance(InotifySource::kPollInterval);
        source.drain();
        target.run();
        if (source.watchedFolders() != 7 || source.polledFolders() != 0 || stream->polledFolders() != 0)
            return "after the round: watched " + std::to_string(source.watchedFolders()) + ", polled " +
                   std::to_string(source.polledFolders()) + ", the stream counts " +
                   std::to_string(stream->polledFolders());
        const std::string made = root + "/f5/made";
        const int fd = creat(made.c_str(), 0644);
        if (fd < 0) return "creat: " + std::string(std::strerror(errno));
        close(fd);
        source.drain();
        target.run();
        for (const FileEvent& e : seen)
            if (e.path == made) return "ok";
        return "a file made in a folder watched again was not seen";
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

TEST(InotifySource, FoldersDeeperThanPathMaxAreWatchedAndPolled) {
    Live live;
    const quorvanta::test::DeepFolder deep = quorvanta::test::DeepFolder::chain(live.dir.path().string(), 18, 250);
    ASSERT_GE(deep.path().size(), std::size_t{PATH_MAX});
    live.source->watchFolder(deep.path());
    EXPECT_EQ(live.source->watchedFolders(), 1u);
    auto stream = live.open(live.source->currentId());
    live.drain();
    live.seen.clear();

    deep.file("made");
    const quorvanta::test::DeepFolder fresh = deep.folder("fresh");
    live.drain();
    EXPECT_TRUE(live.saw(deep.path() + "/made"));
    EXPECT_TRUE(live.saw(fresh.path()));
    // The new folder is watched at once, by its long path too.
    fresh.file("inner");
    live.drain();
    EXPECT_TRUE(live.saw(fresh.path() + "/inner"));

    // Beyond the watch limit such a folder is polled, its time read by its long path.
    Live polling([](int, const char*, std::uint32_t) {
        errno = ENOSPC;
        return -1;
    });
    const quorvanta::test::DeepFolder polled = quorvanta::test::DeepFolder::chain(polling.dir.path().string(), 18, 250);
    polling.source->watchFolder(polled.path());
    EXPECT_EQ(polling.source->polledFolders(), 1u);
    auto polledStream = polling.open(polling.source->currentId());
    polling.drain();
    const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ASSERT_EQ(futimens(polled.fd(), later), 0);
    polling.clock.advance(InotifySource::kPollInterval);
    polling.drain();
    EXPECT_TRUE(polling.saw(polled.path() + "/.")) << "the polled folder is reported for listing";
}

}  // namespace
}  // namespace quorvanta::platform
