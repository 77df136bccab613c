#include "QuorvantaCore/search/KeptSearchMemory.h"

#include "QuorvantaCore/search/HitBuffer.h"
#include "QuorvantaCore/util/VectorPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvanta::core {
namespace {

using PooledHits = VectorPool<std::uint32_t>;
using PooledRows = VectorPool<std::uint64_t>;

// What the jobs leave in the process's pools: two lists of rows for all the indexes together, a
// list of hits and an evaluation buffer for each of the largest indexes (two lists of hits and no
// rows for a single index), and nothing for indexes too small to pool.
TEST(KeptSearchMemory, TheJobsMakeTheListsOfTheFirstBroadSearches) {
    const std::uint32_t large = PooledHits::kMinBytes / sizeof(std::uint32_t);  // the smallest hit list kept
    struct Case {
        const char* what;
        std::vector<std::uint32_t> counts;
        std::size_t rowLists;
        std::uint64_t rowsEach;
        std::vector<std::uint32_t> hitLists;  // the counts, largest first
    };
    const Case cases[] = {
        {"no index", {}, 0, 0, {}},
        {"small indexes", {1000, 20}, 0, 0, {}},
        {"one large index: its hits are its rows, so two lists of hits", {large}, 0, 0, {large, large}},
        {"two large and a small one", {large, 50, large + 5}, 2, 2ull * large + 55, {large + 5, large}},
        {"three large ones: lists of hits for the two largest", {large + 1, large + 3, large + 2}, 2,
         3ull * large + 6, {large + 3, large + 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dropKeptSearchMemory();
        for (const std::function<void()>& job : searchMemoryJobs(c.counts)) job();

        std::size_t hitBytes = 0;
        for (const std::uint32_t count : c.hitLists) hitBytes += PooledHits::withRoom(count) * sizeof(std::uint32_t);
        EXPECT_EQ(PooledHits::shared().keptBytes(), hitBytes);
        EXPECT_EQ(PooledRows::shared().keptBytes(), c.rowLists * PooledRows::withRoom(c.rowsEach) * sizeof(std::uint64_t));

        // A search gets the smallest buffer made for the indexes that fits it: one made on the spot
        // would have room for the slots asked for and a sixteenth more, not for the index's count.
        // Buffers are made for the HitBuffer::kept largest indexes (all of these).
        if (c.hitLists.empty()) continue;
        std::uint32_t smallestLarge = UINT32_MAX;
        for (const std::uint32_t count : c.counts)
            if (count >= large) smallestLarge = std::min(smallestLarge, count);
        const std::size_t slots = std::size_t(smallestLarge) + 1;
        const HitBuffer buffer(slots - 100);
        EXPECT_EQ(buffer.size(), slots + slots / 16);
    }
    dropKeptSearchMemory();
}

}  // namespace
}  // namespace quorvanta::core
