#include "QuorvantaCore/index_engine/MemoryUse.h"
#include "tests/QuorvantaCore/index_engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace quorvanta::index_engine::test {
namespace {

// The path of an entry, by its parent chain.
std::string pathOf(const fidx* h, uint32_t e) {
    std::string path = nameOf(h, e);
    for (uint32_t p = h->parent[e]; p != FIDX_NONE; p = h->parent[p]) path = nameOf(h, p) + "/" + path;
    return path;
}

// Everything an entry holds but its number and its parent's.
auto kept(const fidx* h, uint32_t e) {
    return std::make_tuple(nameOf(h, e), foldedOf(h, e), extOf(h, e), h->ext[e], int(h->flags[e]), h->size[e],
                           h->mtime[e], h->ctime[e]);
}

// Whether each kept entry of `h` is in `c` under its new number with what it held, below its
// parent's new number.
void expectCopied(const fidx* h, const fidx* c, const std::vector<uint32_t>& remap) {
    for (uint32_t e = 0; e < remap.size(); ++e) {
        if (remap[e] == FIDX_NONE) continue;
        ASSERT_EQ(kept(c, remap[e]), kept(h, e)) << "entry " << e;
        const uint32_t p = h->parent[e];
        ASSERT_EQ(c->parent[remap[e]], p == FIDX_NONE ? FIDX_NONE : remap[p]) << "entry " << e;
    }
}

TEST(FidxCompact, KeepsTheLiveEntriesInOrderAndLeavesOutDeletedOnesWithTheirSubtrees) {
    WithTestFold fold;
    Index h = newIndex();
    ASSERT_EQ(commitNames(h.get(), {"/r"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT), 0u);
    ASSERT_EQ(commitNames(h.get(), {"a", "b"}, 0, FIDX_FOLDER), 1u);
    ASSERT_EQ(commitNames(h.get(), {"One.TXT", "\xC3\x89t\xC3\xA9.jpg"}, 0), 3u);
    ASSERT_EQ(commitNames(h.get(), {"x.txt", "y.JPG"}, 1), 5u);
    ASSERT_EQ(commitNames(h.get(), {"deep"}, 1, FIDX_FOLDER), 7u);
    ASSERT_EQ(commitNames(h.get(), {"z.txt"}, 7), 8u);
    ASSERT_EQ(commitNames(h.get(), {"w.gz"}, 2), 9u);
    ASSERT_EQ(commitNames(h.get(), {"/other"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT), 10u);
    ASSERT_EQ(commitNames(h.get(), {"v.txt"}, 10), 11u);
    {
        std::lock_guard lock(h->priv->engine);
        h->priv->roots = {0, 10};
    }
    fidx_set_meta(h.get(), 9, 1234, 56, 78);
    // The folder "deep" is flagged, its file is not: the subtree goes with the folder.
    for (const uint32_t gone : {3u, 6u, 7u}) ASSERT_EQ(fidx_set_deleted(h.get(), gone), 1);
    const char* const exclude = "/r/b";
    fidx_set_excludes(h.get(), &exclude, 1);
    h->priv->overflowed.store(1);

    const uint32_t n = fidx_count(h.get());
    std::vector<uint32_t> remap(n);
    Index c(fidx_compact(h.get(), n, remap.data()));
    ASSERT_TRUE(c);

    const std::vector<uint32_t> expected = {0, 1, 2, FIDX_NONE, 3, 4, FIDX_NONE, FIDX_NONE, FIDX_NONE, 5, 6, 7};
    EXPECT_EQ(remap, expected);
    ASSERT_EQ(fidx_count(c.get()), 8u);
    expectStoresConsistent(c.get());
    expectCopied(h.get(), c.get(), remap);
    EXPECT_EQ(pathOf(c.get(), 5), "/r/b/w.gz");
    uint32_t roots[4];
    ASSERT_EQ(fidx_roots(c.get(), roots, 4), 2u);
    EXPECT_EQ(roots[0], 0u);
    EXPECT_EQ(roots[1], 6u);
    EXPECT_EQ(c->priv->excludes, h->priv->excludes);
    EXPECT_NE(fidx_overflowed(c.get()), 0u);

    // The extension table came along: a known extension keeps its id, a new one takes the next.
    const uint32_t next = c->ext_count.load();
    ASSERT_EQ(commitNames(c.get(), {"more.TXT", "new.ogg"}, 1), 8u);
    EXPECT_EQ(c->ext[8], h->ext[5]);
    EXPECT_EQ(c->ext[9], next);
    EXPECT_EQ(pathOf(c.get(), 9), "/r/a/new.ogg");
    expectStoresConsistent(c.get());
}

TEST(FidxCompact, CopiesInManySlices) {
    Index h = newIndex();
    ASSERT_EQ(commitNames(h.get(), {"/r"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT), 0u);
    // Three folders of 46,000 files each: the copy runs in two slices of the parallel loop (of at
    // least 65,536 entries each), and runs of kept entries cross their ends.
    constexpr uint32_t kPerFolder = 46000;
    std::vector<uint32_t> folders;
    for (const char* name : {"d0", "d1", "d2"}) folders.push_back(commitNames(h.get(), {name}, 0, FIDX_FOLDER));
    for (const uint32_t folder : folders) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < kPerFolder; ++i)
            names.push_back("file-" + std::to_string(folder) + "-" + std::to_string(i) + ".dat");
        commitNames(h.get(), names, folder);
    }
    // Every third file goes, and the whole middle folder.
    const uint32_t n = fidx_count(h.get());
    uint32_t live = n;
    for (uint32_t e = 4; e < n; e += 3) live -= fidx_set_deleted(h.get(), e);
    for (uint32_t e = 4; e < n; ++e)
        if (h->parent[e] == folders[1] && !(h->flags[e] & FIDX_DELETED)) --live;
    fidx_set_deleted(h.get(), folders[1]);
    --live;

    std::vector<uint32_t> remap(n);
    Index c(fidx_compact(h.get(), n, remap.data()));
    ASSERT_TRUE(c);
    ASSERT_EQ(fidx_count(c.get()), live);
    expectStoresConsistent(c.get());
    uint32_t next = 0;
    for (uint32_t e = 0; e < n; ++e) {
        if (remap[e] != FIDX_NONE) {
            ASSERT_EQ(remap[e], next++) << "entry " << e;
        }
    }
    expectCopied(h.get(), c.get(), remap);
}

// The memory figures of a handle: what its entries use, what is writable, what is in memory.
TEST(FidxCompact, LeavesNoPagesInMemoryPastWhatTheLiveEntriesUse) {
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    Index h = newIndex();
    ASSERT_EQ(commitNames(h.get(), {"/r"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT), 0u);
    const uint32_t folder = commitNames(h.get(), {"churn"}, 0, FIDX_FOLDER);
    const uint32_t stays = commitNames(h.get(), {"stays"}, 0, FIDX_FOLDER);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 60000; ++i) names.push_back("a file of some length, number " + std::to_string(i) + ".dat");
    commitNames(h.get(), names, folder);
    commitNames(h.get(), {"one.txt", "two.txt"}, stays);
    const fidx_memory_use before = fidx_memory(h.get());
    // Every array in use is in memory; nothing is beyond what is writable, or writable beyond the
    // reservation.
    EXPECT_GE(before.resident, before.used);
    EXPECT_LE(before.resident, before.writable);
    EXPECT_LE(before.writable, before.reserved);

    // The folder of 60,000 files goes: the compacted handle holds 4 entries, and its arrays are
    // in memory no further than those entries' pages (one page per array at most, for 9 arrays).
    ASSERT_EQ(fidx_set_deleted(h.get(), folder), 1);
    const uint32_t n = fidx_count(h.get());
    std::vector<uint32_t> remap(n);
    Index c(fidx_compact(h.get(), n, remap.data()));
    ASSERT_TRUE(c);
    ASSERT_EQ(fidx_count(c.get()), 4u);
    const fidx_memory_use after = fidx_memory(c.get());
    EXPECT_EQ(after.used, 2 * uint64_t(c->name_off[4]) + 4 * 5 + (4 + 8 + 4 + 4 + 1 + 2) * 4);
    EXPECT_GE(after.resident, after.used);
    EXPECT_LE(after.resident, 9 * page);
    EXPECT_EQ(after.reserved, before.reserved);
    EXPECT_GT(before.resident, 2 * 60000 * 40) << "the two name stores alone";
}

}  // namespace
}  // namespace quorvanta::index_engine::test
