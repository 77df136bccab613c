// Folders nested deeper than PATH_MAX, reached by their full paths: a scan, a refresh, the
// folder-time reconcile, the file stat pass and the live watcher keep them as a walk through
// descriptors sees them; folders that cannot be read are listed on the index, found again by the
// file stat pass of a loaded snapshot, and forgotten once a refresh reads them.
#include "QuorvantaCore/index/IndexWatch.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/index/VolumeWatcher.h"
#include "platform/events/InotifySource.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace quorvanta::core {
namespace {

using namespace std::chrono_literals;
using quorvanta::test::DeepFolder;

// The live entries below the roots as walkByDescriptors gives them: a folder's path ends in "/".
std::set<std::string> deepLivePaths(const VolumeIndex& index) {
    std::set<std::string> out;
    for (std::uint32_t i = 0; i < index.count(); ++i) {
        const EntryFlags f = index.flags(i);
        if (f.contains(EntryFlags::deleted) || f.contains(EntryFlags::root)) continue;
        out.insert(index.path(i) + (f.contains(EntryFlags::dir) ? "/" : ""));
    }
    return out;
}

// The entry with this path, or none.
std::optional<std::uint32_t> deepEntryAt(const VolumeIndex& index, const std::string& path) {
    for (std::uint32_t i = 0; i < index.count(); ++i)
        if (!index.flags(i).contains(EntryFlags::deleted) && index.path(i) == path) return i;
    return std::nullopt;
}

// A folder whose time moved with its contents gets a time the test sets, so that the next check
// sees a change whatever the clock's resolution.
void setDeepFolderTime(const DeepFolder& folder, std::int64_t seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(futimens(folder.fd(), times), 0);
}

TEST(DeepFolders, ScanRefreshReconcileAndStatPassReachThem) {
    quorvanta::test::TempDir tmp;
    const std::string root = (tmp / "root").string();
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    const DeepFolder deep = DeepFolder::chain(root, 20, 250);
    ASSERT_GE(deep.path().size(), std::size_t{PATH_MAX});
    deep.file("kept.txt", "12");
    deep.file("gone.txt");
    deep.folder("sub").file("in-sub.txt");

    const auto index = VolumeIndex::scanned({root}, 4);
    EXPECT_EQ(deepLivePaths(*index), quorvanta::test::walkByDescriptors(root));
    EXPECT_EQ(index->stats().errors, 0u);
    EXPECT_TRUE(index->unreadable().empty());

    // A refresh of the deep folder: a new file, a new folder scanned below, a removed file.
    deep.file("new.txt");
    deep.folder("fresh").folder("inner").file("x");
    ASSERT_EQ(unlinkat(deep.fd(), "gone.txt", 0), 0);
    const RefreshStats refreshed = index->refresh({deep.path()}, {}, 2);
    EXPECT_EQ(refreshed.listed, 1);
    EXPECT_EQ(refreshed.added, 2);
    EXPECT_EQ(refreshed.removed, 1);
    EXPECT_EQ(deepLivePaths(*index), quorvanta::test::walkByDescriptors(root));

    // The reconcile finds the deep folder whose time changed, by its full path.
    setDeepFolderTime(deep, 1'000'000'000);
    ASSERT_TRUE(index->refresh({deep.path()}, {}, 2).updated >= 1);  // the index takes that time
    deep.file("late.txt");
    setDeepFolderTime(deep, 1'000'000'100);
    std::set<std::string> listed;
    const RefreshStats reconciled = index->reconcileByFolderMtime(2, &listed);
    EXPECT_TRUE(listed.contains(deep.path()));
    EXPECT_EQ(reconciled.added, 1);
    EXPECT_EQ(deepLivePaths(*index), quorvanta::test::walkByDescriptors(root));

    // A file rewritten in place, its folder's time unchanged: the stat pass reads it there.
    deep.file("kept.txt", "123456");
    const FileStatStats stat = index->statFilesInPlace(2, {});
    EXPECT_EQ(stat.updated, 1);
    const auto kept = deepEntryAt(*index, deep.path() + "/kept.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(index->size(*kept), 6u);
}

TEST(DeepFolders, TheLiveWatcherSeesANewFileDownThere) {
    quorvanta::test::TempDir tmp;
    const std::string root = (tmp / "root").string();
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    const DeepFolder deep = DeepFolder::chain(root, 20, 250);
    auto live = std::make_shared<platform::InotifySource>();
    auto index = VolumeIndex::create(1u << 16, 1u << 22, {});
    connectToEventSource(*index, live.get());
    index->scan({root}, 2, 0);
    VolumeWatcher watcher(index, root, {}, std::nullopt, 500ms, live);
    watcher.start();

    deep.file("arrived.txt", "abc");
    deep.folder("arrived").file("inside");
    live->drain();
    watcher.isCaughtUp();  // lets the watcher's queue take what the source delivered
    watcher.flush();
    const auto arrived = deepEntryAt(*index, deep.path() + "/arrived.txt");
    ASSERT_TRUE(arrived) << "the new file down there is in the index";
    EXPECT_EQ(index->size(*arrived), 3u);
    EXPECT_EQ(deepLivePaths(*index), quorvanta::test::walkByDescriptors(root));
    watcher.stop();
    disconnectFromEventSource(*index);
}

TEST(DeepFolders, FoldersThatCannotBeReadAreListedUntilARefreshReadsThem) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare folders for an unprivileged uid";
    // Under /tmp, open to the unprivileged uid; "closed" is that uid's own, so it can open it again.
    char base[] = "/tmp/quorvanta-unread-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root = base;
    ASSERT_EQ(chmod(base, 0755), 0);
    const DeepFolder deep = DeepFolder::chain(root, 18, 250);
    const DeepFolder closed = deep.folder("closed");
    closed.file("hidden.txt");
    ASSERT_EQ(fchown(closed.fd(), 65534, 65534), 0);
    ASSERT_EQ(fchmod(closed.fd(), 0), 0);
    const quorvanta::test::ChildOutcome child = quorvanta::test::runInChild([&]() -> std::string {
        if (setgid(65534) != 0 || setuid(65534) != 0) return "SKIP: cannot drop to uid 65534";
        const auto index = VolumeIndex::scanned({root}, 2);
        std::string out;
        const UnreadableFolders::List named = index->unreadable();
        if (named.folders != std::vector<UnreadableFolder>{{closed.path(), EACCES}} || named.more != 0)
            out += "named " + std::to_string(named.total()) + " folders; ";
        if (index->stats().errors != 1) out += "errors " + std::to_string(index->stats().errors) + "; ";
        // A snapshot keeps no such list: the file stat pass of a resume finds the folder again.
        const std::string saved = root + ".idx";  // in /tmp itself, which the uid may write
        SnapshotInfo info;
        info.root = root;
        if (!index->save(saved, info)) out += "not saved; ";
        const auto loaded = VolumeIndex::load(saved, {});
        unlink(saved.c_str());
        if (!loaded) return out + "not loaded";
        if (!loaded->index->unreadable().empty()) out += "a list in the snapshot; ";
        loaded->index->statFilesInPlace(2, {});
        if (loaded->index->unreadable().folders != std::vector<UnreadableFolder>{{closed.path(), EACCES}})
            out += "not found again after a load; ";
        const std::uint64_t version = index->unreadableVersion();
        // Still closed: a refresh keeps it listed; opened: the refresh reads it and forgets it.
        index->refresh({closed.path()}, {}, 1);
        if (index->unreadable().total() != 1) out += "forgotten while closed; ";
        if (fchmod(closed.fd(), 0755) != 0) return "fchmod: " + std::string(std::strerror(errno));
        index->refresh({closed.path()}, {}, 1);
        if (!index->unreadable().empty()) out += "still listed once read; ";
        if (index->unreadableVersion() == version) out += "version unchanged; ";
        if (!deepEntryAt(*index, closed.path() + "/hidden.txt")) out += "its file missing; ";
        return out;
    });
    quorvanta::test::removeByDescriptors(root);
    ASSERT_TRUE(child.succeeded) << child.output;
    if (child.output.rfind("SKIP", 0) == 0) GTEST_SKIP() << child.output;
    EXPECT_EQ(child.output, "");
}

}  // namespace
}  // namespace quorvanta::core
