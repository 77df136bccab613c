/*
 * Tests the in-place side of the index engine: entries built by fidx_append from a directory
 * listing against what fidx_scan stores, the deleted flag and metadata setters, holding
 * publication so new entries stay out of fidx_count until fidx_publish_held ends the hold, the
 * order of roots, and in-place writers beside lock-free readers and a scan. Each test builds its
 * own index, usually commits a root as entry 0 through commitNames, and then reads the arrays
 * (flags, size, mtime, ctime, parent) directly.
 */
#include "tests/QuorvantaCore/index_engine/TreeFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace quorvanta::index_engine::test {
namespace {

// Everything stored for one entry, name and folded name included.
auto stored(const fidx* h, uint32_t e) {
    // Packing every field into one tuple lets a single EXPECT_EQ compare two entries whole.
    return std::make_tuple(nameOf(h, e), foldedOf(h, e), extOf(h, e), int(h->flags[e]), h->size[e], h->mtime[e],
                           h->ctime[e]);
}

TEST(FidxAppend, ListedRecordsEqualWhatAScanStores) {
    WithTestFold fold;
    quorvanta::test::TempDir tmp;
    const std::string dir = (tmp / "d").string();
    makeDir(dir);
    // The names mix case, a leading dot and non-ASCII UTF-8 bytes, so folding and flag computation
    // are compared along with the plain fields.
    for (const char* f : {"A.TXT", ".hidden", "Thumbs.db", "caf\xC3\xA9.Mp3", "\xC3\x89t\xC3\xA9"})
        makeFile(dir + "/" + f, 11);
    makeDir(dir + "/sub.d");
    // 5000000000 is past 2^32 (4294967296), so both paths must store a time outside the 32-bit
    // range in the same way.
    setTimes(dir + "/A.TXT", 5000000000LL);
    ASSERT_EQ(symlink("A.TXT", (dir + "/ln").c_str()), 0);

    Index scanned = newIndex();
    ASSERT_EQ(fidx_scan(scanned.get(), dir.c_str(), 1, nullptr), 0);
    Index appended = newIndex();
    BatchOwner root;
    // The root is committed with parent FIDX_NONE so it becomes entry 0, the parent the listed
    // records are appended under.
    addRecord(root.b, dir.data(), dir.size(), 0, 0, 0, FIDX_FOLDER | FIDX_ROOT);
    ASSERT_EQ(commit(appended.get(), root.b, FIDX_NONE), 0u);
    fidx_listing l{};
    ASSERT_EQ(fidx_list(nullptr, dir.c_str(), 0, &l), 0);
    std::vector<uint32_t> all(l.count);
    for (uint32_t i = 0; i < l.count; ++i) all[i] = i;
    // fidx_append returns the index of the first new entry, which is 1 because only the root comes
    // before it.
    ASSERT_EQ(fidx_append(appended.get(), 0, &l, all.data(), l.count), 1u);
    fidx_listing_free(&l);
    ASSERT_EQ(fidx_count(appended.get()), fidx_count(scanned.get()));
    // Starting at 1 leaves out the root; every later entry must match the scanned one at the same
    // index, so both paths must also keep the same order.
    for (uint32_t e = 1; e < fidx_count(scanned.get()); ++e) {
        EXPECT_EQ(stored(appended.get(), e), stored(scanned.get(), e)) << nameOf(scanned.get(), e);
        EXPECT_EQ(appended->parent[e], 0u);
    }
}

TEST(FidxAppend, EdgeCases) {
    WithTestFold fold;
    // A hand-made listing: flags as a stale listing might carry them.
    BatchOwner listing;
    addRecord(listing.b, "plain", 5, 1, 2, 3, 0);
    addRecord(listing.b, "\xC3\xA9t\xC3\xA9", 6, 4, 5, 6, 0);
    addRecord(listing.b, "dev", 3, 0, 0, 0, FIDX_FOLDER | FIDX_OTHER_DEVICE | FIDX_HIDDEN);
    // The stale bits must not survive: the expected flags of the first case show NON_ASCII
    // recomputed from the name, DELETED cleared and OTHER_DEVICE dropped.
    listing.b.recs[0].flags |= FIDX_NON_ASCII | FIDX_DELETED;  // wrongly stored bits
    listing.b.recs[1].flags &= ~FIDX_NON_ASCII;

    // maxEntries sizes each index; with a cap of 4, the root plus three records is expected to be
    // refused as a whole, with the overflow flag set.
    struct Case {
        const char* what;
        std::vector<uint32_t> idx;
        uint32_t maxEntries;
        uint32_t parent;
        bool added;
        bool overflow;
        std::vector<int> flags;  // of the new entries, in order
    };
    const Case cases[] = {
        {"non-ASCII and deleted bits recomputed, other device dropped",
         {0, 1, 2},
         100,
         0,
         true,
         false,
         {0, FIDX_NON_ASCII, FIDX_FOLDER | FIDX_HIDDEN}},
        {"records in the order given", {2, 0}, 100, 0, true, false, {FIDX_FOLDER | FIDX_HIDDEN, 0}},
        {"zero records", {}, 100, 0, false, false, {}},
        {"a record index outside the listing", {0, 3}, 100, 0, false, false, {}},
        {"a parent that is not an entry", {0}, 100, 5, false, false, {}},
        {"a batch that does not fit", {0, 1, 2}, 4, 0, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Index h = newIndex(c.maxEntries, 1000);
        commitNames(h.get(), {"root"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT);
        // On every refusal fidx_append returns FIDX_NONE and adds nothing, so the count stays at
        // 1, the root alone.
        const uint32_t first =
            fidx_append(h.get(), c.parent, &listing.b, c.idx.data(), static_cast<uint32_t>(c.idx.size()));
        EXPECT_EQ(first, c.added ? 1u : FIDX_NONE);
        EXPECT_EQ(fidx_count(h.get()), c.added ? 1 + c.idx.size() : 1u);
        EXPECT_EQ(fidx_overflowed(h.get()) != 0, c.overflow);
        // New entries take slots 1 + k in the order of idx, so each slot is checked against the
        // record it came from.
        for (size_t k = 0; c.added && k < c.idx.size(); ++k) {
            EXPECT_EQ(h->flags[1 + k], c.flags[k]) << "entry " << 1 + k;
            EXPECT_EQ(h->size[1 + k], listing.b.recs[c.idx[k]].size);
        }
    }
}

// fidx_set_deleted returns 1 only when it sets the bit; the name, parent, extension and other
// flags stay as they were, and an index at or past the count is ignored.
TEST(FidxUpdate, DeletedBitAndMetadataInPlace) {
    Index h = newIndex();
    commitNames(h.get(), {"root"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT);
    commitNames(h.get(), {"a.txt", "b"}, 0, FIDX_HIDDEN | FIDX_JUNK);
    EXPECT_EQ(fidx_set_deleted(h.get(), 1), 1) << "newly set";
    EXPECT_EQ(fidx_set_deleted(h.get(), 1), 0) << "already set";
    EXPECT_EQ(h->flags[1], FIDX_HIDDEN | FIDX_JUNK | FIDX_DELETED);
    EXPECT_EQ(nameOf(h.get(), 1), "a.txt");
    EXPECT_EQ(h->parent[1], 0u);
    EXPECT_EQ(extOf(h.get(), 1), "txt");
    EXPECT_EQ(h->flags[2], FIDX_HIDDEN | FIDX_JUNK);
    EXPECT_EQ(fidx_set_deleted(h.get(), 3), 0) << "outside the index: ignored";

    // A size of 1 << 40 checks that the size field holds more than 32 bits.
    fidx_set_meta(h.get(), 2, 1ull << 40, 7, 8);
    EXPECT_EQ(h->size[2], 1ull << 40);
    EXPECT_EQ(h->mtime[2], 7u);
    EXPECT_EQ(h->ctime[2], 8u);
    // Entry 3 equals the count, so the call is ignored and adds no entry.
    fidx_set_meta(h.get(), 3, 1, 1, 1);  // ignored
    EXPECT_EQ(fidx_count(h.get()), 3u);
}

// While publication is held, new entries (an append, a folder appended under it and scanned) are
// written out of the count's reach; the step that ends the hold flags the old entries and shows
// the new ones together.
TEST(FidxHold, NewEntriesShowWithTheFlagsOfTheStepThatEndsIt) {
    quorvanta::test::TempDir tmp;
    const std::string moved = (tmp / "moved").string();
    makeDir(moved);
    makeFile(moved + "/inner");
    Index h = newIndex();
    commitNames(h.get(), {"root"}, FIDX_NONE, FIDX_FOLDER | FIDX_ROOT);
    commitNames(h.get(), {"old", "other"}, 0, FIDX_FOLDER);
    commitNames(h.get(), {"inner"}, 1, 0);
    // Entry 2 is flagged before the hold, so publishing later must not count it again.
    fidx_set_deleted(h.get(), 2);  // flagged before: not counted again
    ASSERT_EQ(fidx_count(h.get()), 4u);

    // Under the hold, the append below still takes slot 4 and returns it, but the count stays at 4
    // until the hold ends.
    fidx_hold(h.get());
    BatchOwner listing;
    addRecord(listing.b, "moved", 5, 0, 0, 0, FIDX_FOLDER);
    const uint32_t one = 0;
    ASSERT_EQ(fidx_append(h.get(), 0, &listing.b, &one, 1), 4u);
    // Scanning beneath held entry 4 adds "inner" as entry 5, which the path check after publishing
    // confirms.
    ASSERT_EQ(fidx_scan_under(h.get(), moved.c_str(), 4, 0, 2, nullptr), 0) << "a held folder is scanned under";
    EXPECT_EQ(fidx_count(h.get()), 4u) << "held entries are not published";
    fidx_set_meta(h.get(), 5, 9, 9, 9);
    EXPECT_EQ(h->size[5], 9u) << "a held entry is updated in place";
    for (uint32_t e : {1u, 3u}) EXPECT_FALSE(h->flags[e] & FIDX_DELETED) << "still there while held: " << e;

    // Entries 1 and 3 are newly flagged, which gives the return of 2; entry 2 was already flagged
    // and 99 is no entry. The count then rises from 4 to 6 with "moved" and "inner".
    const uint32_t deleted[] = {1, 3, 2, 99};
    EXPECT_EQ(fidx_publish_held(h.get(), deleted, 4), 2u) << "newly flagged; already flagged and unknown left out";
    EXPECT_EQ(fidx_count(h.get()), 6u);
    EXPECT_EQ(pathOf(h.get(), 5), "root/moved/inner");
    for (uint32_t e : {1u, 2u, 3u}) EXPECT_TRUE(h->flags[e] & FIDX_DELETED) << e;
    EXPECT_FALSE(h->flags[4] & FIDX_DELETED);

    // Holds nest: the count waits for the last one.
    fidx_hold(h.get());
    // With two holds, the first publish returns 0 and leaves the count at 6; only the second shows
    // "late" as entry 6, for a count of 7.
    fidx_hold(h.get());
    commitNames(h.get(), {"late"}, 0, 0);
    EXPECT_EQ(fidx_publish_held(h.get(), nullptr, 0), 0u);
    EXPECT_EQ(fidx_count(h.get()), 6u);
    EXPECT_EQ(fidx_publish_held(h.get(), nullptr, 0), 0u);
    EXPECT_EQ(fidx_count(h.get()), 7u);
    // With no hold left, a commit is counted at once.
    commitNames(h.get(), {"after"}, 0, 0);
    EXPECT_EQ(fidx_count(h.get()), 8u) << "published at once again";
}

TEST(FidxRoots, InTheOrderAdded) {
    quorvanta::test::TempDir tmp;
    Index h = newIndex();
    std::vector<uint32_t> expected;
    for (const char* r : {"r1", "r2", "r3"}) {
        makeDir((tmp / r).string());
        makeFile((tmp / r).string() + "/f");
        // The count just before each scan is expected to be that root's entry; fidx_roots then
        // copies at most the given number of roots, in the order added, and returns how many it
        // copied.
        expected.push_back(fidx_count(h.get()));
        ASSERT_EQ(fidx_scan(h.get(), (tmp / r).c_str(), 1, nullptr), 0);
    }
    uint32_t out[8] = {};
    EXPECT_EQ(fidx_roots(h.get(), out, 1), 1u);
    EXPECT_EQ(out[0], expected[0]);
    EXPECT_EQ(fidx_roots(h.get(), out, 8), 3u);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), expected);
    EXPECT_EQ(fidx_roots(h.get(), out, 0), 0u);
}

// In-place writers on two threads, lock-free readers and searches, and a scan appending.
TEST(EngineConcurrency, InPlaceUpdatesBesideReadersAndAScan) {
    quorvanta::test::TempDir tmp;
    const std::string root = (tmp / "t").string();
    makeDir(root);
    // 60 folders of 20 files each make 1200 files, so the count ends at 500 seeds + 1 root + 60
    // folders + 1200 files = 1761.
    for (int d = 0; d < 60; ++d) {
        makeDir(root + "/d" + std::to_string(d));
        for (int f = 0; f < 20; ++f) makeFile(root + "/d" + std::to_string(d) + "/file" + std::to_string(f) + ".txt");
    }
    Index h = newIndex();
    commitNames(h.get(), std::vector<std::string>(500, "seed.txt"));
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            std::mt19937 rng(w);
            while (!done.load()) {
                const uint32_t c = fidx_count(h.get());
                // Drawing from c + 10 sends some calls past the count, and the setters must ignore
                // those.
                const uint32_t e = rng() % (c + 10);  // some beyond the count: ignored
                if (rng() % 2)
                    fidx_set_deleted(h.get(), e);
                else
                    fidx_set_meta(h.get(), e, rng(), rng(), rng());
            }
        });
    std::atomic<uint64_t> seen{0};
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            std::vector<uint32_t> out;
            while (!done.load()) {
                const uint32_t c = fidx_count(h.get());
                uint64_t sum = 0;
                for (uint32_t e = 0; e < c; ++e) {
                    // The writer threads change these fields in place at the same time, so reads
                    // go through relaxed atomic_ref loads, and only entries below the count just
                    // read are touched.
                    sum += std::atomic_ref<uint64_t>(h->size[e]).load(std::memory_order_relaxed);
                    sum += std::atomic_ref<uint32_t>(h->mtime[e]).load(std::memory_order_relaxed);
                    sum += std::atomic_ref<uint8_t>(h->flags[e]).load(std::memory_order_relaxed);
                }
                // out is resized to c so it has room for one result for each entry searched.
                out.resize(c);
                const uint8_t needle[] = {'.', 't', 'x', 't'};
                seen += sum + fidx_find(h.get(), h->folded, needle, 4, 0, c, FIDX_DELETED, out.data(), nullptr);
            }
        });
    scan_stats st{};
    // The scan runs on this thread while writers and readers keep going, and done is set only
    // after it returns.
    EXPECT_EQ(fidx_scan(h.get(), root.c_str(), 4, &st), 0);
    done = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(st.files, 1200u);
    EXPECT_EQ(fidx_count(h.get()), 500u + 1 + 60 + 1200);
}

}  // namespace
}  // namespace quorvanta::index_engine::test
