#include "QuorvantaCore/util/InOrderKeep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace quorvanta::core {
namespace {

// keepInOrder against one plain walk: any slicing, both directions, items kept everywhere, about
// every other one at random, in some slices more than a slice notes while counting, in others
// fewer, or nowhere; and nothing written past the memory allotted (a mark just behind it).
TEST(InOrderKeep, GivesWhatOneWalkGives) {
    std::mt19937 rng(87);
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(20'000)})
        for (const std::uint32_t every : {1u, 2u, 3u, 1000u, 0u})  // 0: keep none
            for (const std::size_t grain : {std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(1) << 20})
                for (const bool backwards : {false, true}) {
                    std::vector<std::uint64_t> items(count);
                    for (std::size_t i = 0; i < count; ++i) items[i] = std::uint64_t(rng()) << 32 | i;
                    const auto keep = [every](std::uint64_t item) { return every != 0 && (item >> 32) % every == 0; };
                    std::vector<std::uint64_t> expected;
                    for (std::size_t k = 0; k < count; ++k) {
                        const std::uint64_t item = items[backwards ? count - 1 - k : k];
                        if (keep(item)) expected.push_back(item);
                    }
                    constexpr std::uint64_t kMark = ~std::uint64_t(0);
                    std::vector<std::uint64_t> got;
                    const std::size_t total = keepInOrder<std::uint64_t>(std::span<const std::uint64_t>(items), grain,
                                                                         backwards, keep, [&](std::size_t n) {
                                                                             got.assign(n + 1, 0);
                                                                             got[n] = kMark;
                                                                             return got.data();
                                                                         });
                    EXPECT_EQ(total, expected.size());
                    ASSERT_EQ(got.size(), total + 1);
                    EXPECT_EQ(got.back(), kMark) << "written past the memory allotted";
                    got.pop_back();
                    EXPECT_EQ(got, expected) << count << " items, one in " << every << ", grain " << grain
                                             << (backwards ? ", backwards" : "");
                }
}

// The caller's stop is asked between slices: once it says stop, the slices not yet started do no
// work, and nothing is written past the memory allotted.
TEST(InOrderKeep, StopsBetweenSlices) {
    constexpr std::size_t kCount = 64 * 1000, kGrain = 1000;
    std::vector<std::uint32_t> items(kCount);
    for (std::size_t i = 0; i < kCount; ++i) items[i] = static_cast<std::uint32_t>(i);
    std::atomic<std::size_t> tested{0};
    std::atomic<int> asked{0};
    std::vector<std::uint32_t> out;
    keepInOrder<std::uint32_t>(
        std::span<const std::uint32_t>(items), kGrain, false,
        [&](std::uint32_t) {
            tested.fetch_add(1, std::memory_order_relaxed);
            return true;
        },
        [&](std::size_t n) {
            out.assign(n, 0);
            return out.data();
        },
        [&] { return asked.fetch_add(1) >= 1; });  // the first slice runs, every later one stops
    const platform::ParallelSlices slices(kCount, kGrain);
    ASSERT_GT(slices.size(), 1u);
    const std::size_t slice = (kCount + slices.size() - 1) / slices.size();  // the longest slice
    EXPECT_LE(tested.load(), slice) << "slices after the stop still tested their items";
    EXPECT_LE(out.size(), slice);
}

}  // namespace
}  // namespace quorvanta::core
