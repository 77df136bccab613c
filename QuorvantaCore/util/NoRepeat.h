// Whether a long sequence names anything twice, for the orders read from files (the sort
// permutations of a snapshot), whose walks may skip the per-item bookkeeping that a repeated item
// would otherwise need once this is known.
//
// Threads: `bitOf` runs on the parallel loop's threads at once and must only read.
#pragma once

#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ParallelSlices.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvanta::core {

// Whether no number below `bits` occurs twice among bitOf(0) ... bitOf(count - 1); a number of
// `bits` or more does not count. Each slice marks its numbers in a bitset of its own (one slice
// per thread at the most), seeing a repeat within it as it marks; a repeat across slices shows as
// a word in which two slices set bits.
template <class BitOf>
bool noRepeat(std::size_t count, std::size_t bits, const BitOf& bitOf) {
    constexpr std::size_t kGrain = std::size_t(1) << 16;
    const std::size_t words = bits / 64 + 1;
    const platform::ParallelSlices slices(count, std::max(kGrain, count / platform::parallelWidth() + 1));
    std::vector<std::vector<std::uint64_t>> seen(slices.size());
    std::atomic<bool> repeat{false};
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        std::vector<std::uint64_t>& mine = seen[s];
        mine.assign(words, 0);
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t b = bitOf(i);
            if (b >= bits) continue;
            std::uint64_t& word = mine[b / 64];
            const std::uint64_t bit = std::uint64_t(1) << (b % 64);
            if (word & bit) {
                repeat.store(true, std::memory_order_relaxed);
                return;
            }
            word |= bit;
        }
    });
    if (repeat.load() || seen.size() == 1) return !repeat.load();
    platform::ParallelSlices(words, kGrain).run([&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t w = from; w < to; ++w) {
            std::uint64_t any = 0;
            for (const std::vector<std::uint64_t>& mine : seen) {
                if (any & mine[w]) {
                    repeat.store(true, std::memory_order_relaxed);
                    return;
                }
                any |= mine[w];
            }
        }
    });
    return !repeat.load();
}

}  // namespace quorvanta::core
