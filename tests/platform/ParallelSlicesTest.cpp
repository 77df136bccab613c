#include "platform/dispatch/ParallelSlices.h"

#include "platform/dispatch/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace quorvanta::platform {
namespace {

// The slices tile the items in order, each run once, as many as the grain and the loop allow.
TEST(ParallelSlices, CoverTheItemsInOrderOnceEach) {
    const std::size_t most = parallelWidth() * 4;
    struct Case {
        std::size_t count, grain, slices;
    };
    const std::vector<Case> cases = {
        {0, 10, 1},                 // nothing to do: one empty slice
        {9, 10, 1},                 // fewer than a grain
        {25, 10, 2},                // two grains and a half
        {1000, 1, most},            // many grains: the loop's bound
        {100'000, 0, most},         // a grain of 0 counts as 1
        {most * 10 + 3, 10, most},  // exactly at the bound, with a remainder
    };
    for (const Case& c : cases) {
        const ParallelSlices slices(c.count, c.grain);
        EXPECT_EQ(slices.size(), c.slices) << c.count << " items, grain " << c.grain;
        std::mutex lock;
        std::set<std::size_t> ran;
        std::vector<std::atomic<int>> seen(c.count);
        slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
            EXPECT_EQ(slices.range(s), std::make_pair(from, to));
            for (std::size_t i = from; i < to; ++i) seen[i].fetch_add(1);
            std::lock_guard guard(lock);
            EXPECT_TRUE(ran.insert(s).second) << "slice " << s << " ran twice";
        });
        EXPECT_EQ(ran.size(), slices.size());
        std::size_t end = 0;
        for (std::size_t s = 0; s < slices.size(); ++s) {
            EXPECT_EQ(slices.range(s).first, end) << "slice " << s << " does not start where the one before ended";
            end = slices.range(s).second;
        }
        EXPECT_EQ(end, c.count);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
    }
}

}  // namespace
}  // namespace quorvanta::platform
