#include "QuorvantaCore/search/KeptSearchMemory.h"

#include "QuorvantaCore/search/HitBuffer.h"
#include "QuorvantaCore/util/VectorPool.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvanta::core {

void dropKeptSearchMemory() {
    HitBuffer::dropKept();
    VectorPool<std::uint32_t>::shared().drop();
    VectorPool<std::uint64_t>::shared().drop();
}

std::uint64_t keptSearchMemoryBytes() {
    return HitBuffer::keptBytes() + VectorPool<std::uint32_t>::shared().keptBytes() +
           VectorPool<std::uint64_t>::shared().keptBytes();
}

std::vector<std::function<void()>> searchMemoryJobs(std::span<const std::uint32_t> counts) {
    std::vector<std::uint32_t> largestFirst(counts.begin(), counts.end());
    std::sort(largestFirst.begin(), largestFirst.end(), std::greater<>());
    std::size_t rows = 0;
    for (const std::uint32_t count : largestFirst) rows += count;
    std::vector<std::function<void()>> jobs;
    if (rows == 0) return jobs;
    // In the order a search takes them: the buffer each index's full evaluation writes into, its
    // list of hits, then the rows of all of them (the list shown and the next). A single index's
    // list of hits is its rows: two lists of hits then, and no list of rows.
    for (std::size_t i = 0; i < std::min(largestFirst.size(), HitBuffer::kept); ++i)
        if (const std::uint32_t count = largestFirst[i]; count * sizeof(std::uint32_t) >= VectorPool<std::uint32_t>::kMinBytes)
            jobs.emplace_back([count] { HitBuffer::prepare(std::size_t(count) + 1); });
    const bool single = largestFirst.size() == 1;
    if (single) largestFirst.push_back(largestFirst.front());
    for (std::size_t i = 0; i < std::min(largestFirst.size(), VectorPool<std::uint32_t>::kKept); ++i)
        jobs.emplace_back([count = largestFirst[i]] { VectorPool<std::uint32_t>::shared().prepare(count); });
    if (!single)
        for (int copy = 0; copy < 2; ++copy)
            jobs.emplace_back([rows] { VectorPool<std::uint64_t>::shared().prepare(rows); });
    return jobs;
}

}  // namespace quorvanta::core
