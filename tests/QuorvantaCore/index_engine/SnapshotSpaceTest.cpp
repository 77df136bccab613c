// Snapshots on a tmpfs that has no space left. A page of a mapped file that the file system must
// allocate when it is first touched (a hole) cannot be had there, and touching it would end the
// process with SIGBUS: indexes saved there, and copies with holes loaded from there, are read,
// written and grown without a signal, and a save that finds no space fails with ENOSPC and keeps the
// previous file. Everything runs in a child with a mount namespace of its own.
#include "tests/QuorvantaCore/index_engine/SnapshotTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvanta::index_engine::test {
namespace {

// Whether the file has a hole before its end (on a file system that tells holes apart).
bool hasHole(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t hole = lseek(fd, 0, SEEK_HOLE);
    const off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return hole >= 0 && hole < end;
}

// Appends `n` files under entry 0 (a root) and gives every entry new values; then reads every
// entry's columns back. What is wrong, or "".
std::string growAndRead(fidx* h, uint32_t n) {
    const uint32_t before = fidx_count(h);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) names.push_back("grown file " + std::to_string(i) + ".dat");
    const uint32_t first = commitNames(h, names, 0);
    if (first != before || fidx_count(h) != before + n) return "the new entries were not appended";
    for (uint32_t i = 0; i < fidx_count(h); ++i) fidx_set_meta(h, i, i, i + 1, i + 2);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < fidx_count(h); ++i) sum += h->size[i] + h->mtime[i] + h->parent[i] + h->ext[i];
    if (sum == 0 || nameOf(h, first + n - 1) != names.back()) return "the new entries do not read back";
    return {};
}

TEST(SnapshotOnFullTmpfs, IndexesGrowWithoutASignalAndASaveSaysThereIsNoSpace) {
    TempDir dir;
    const fs::path point = dir / "data";
    fs::create_directories(point);
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string refused = quorvanta::test::mountPrivateTmpfs(point, "8m"); !refused.empty())
            return "skip " + refused;
        std::string wrong;
        const auto expect = [&wrong](bool holds, const std::string& what) {
            if (!holds) wrong += what + "\n";
        };
        Index saved = smallIndex(41, 20000);  // several pages per array
        const Perms perms = makePerms(saved.get(), 42);
        const fs::path path = point / "saved.idx";
        if (save(saved.get(), path, &perms) != 0) return "the save with room failed: " + std::string(strerror(errno));
        expect(!hasHole(path), "the saved file has holes");
        const std::vector<std::string> savedArrays = arrays(saved.get());
        const std::string savedBytes = readFile(path);

        // A copy that keeps the zeros as holes, as `cp -a` of an older file makes it.
        const fs::path holed = point / "holed.idx";
        fs::copy_file(path, holed);
        expect(quorvanta::test::punchZeroPages(holed) > 0 && hasHole(holed), "the copy has no holes");
        if (!quorvanta::test::fillFileSystem(point / "filler")) return "the tmpfs never became full";

        // The index whose arrays the save moved onto the file's pages, and one loaded from the
        // holed copy: both grow into the pages past their last entries.
        Index loaded = load(holed);
        expect(loaded != nullptr, "the holed copy does not load");
        if (loaded) {
            expect(arrays(loaded.get()) == savedArrays, "the holed copy loads other entries");
            const std::string grown = growAndRead(loaded.get(), 3000);
            expect(grown.empty(), "loaded: " + grown);
        }
        const std::string grown = growAndRead(saved.get(), 3000);
        expect(grown.empty(), "saved: " + grown);
        Index again = load(path);
        expect(again && arrays(again.get()) == savedArrays, "the saved file no longer loads as it was saved");

        // No space for the grown index: the save says so and keeps the previous file.
        errno = 0;
        const int result = save(saved.get(), path, &perms);
        expect(result == -1 && errno == ENOSPC, "the save gave " + std::to_string(result) + ", " + strerror(errno));
        expect(readFile(path) == savedBytes, "the previous snapshot changed");
        expect(folderEntries(point).size() == 3, "a temporary file was left");
        return wrong.empty() ? "ok" : wrong;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

}  // namespace
}  // namespace quorvanta::index_engine::test
