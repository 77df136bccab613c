/*
 * Splits count items into contiguous slices and runs each slice once, on the parallel loop or
 * inline.
 */
#include "platform/dispatch/ParallelSlices.h"

#include "platform/dispatch/ParallelFor.h"

#include <algorithm>

namespace quorvanta::platform {
namespace {

constexpr std::size_t kSlicesPerThread = 4;

}  // namespace

// Count 1000 with grain 100 gives 10 slices, capped at parallelWidth() times four; fewer items
// than grain still give one slice, and a grain of 0 counts as 1.
ParallelSlices::ParallelSlices(std::size_t count, std::size_t grain)
    : count_(count),
      slices_(std::clamp<std::size_t>(count / std::max<std::size_t>(grain, 1), 1, parallelWidth() * kSlicesPerThread)) {
}

void ParallelSlices::run(const std::function<void(std::size_t, std::size_t, std::size_t)>& fn) const {
    const auto one = [&](std::size_t s) {
        const auto [from, to] = range(s);
        fn(s, from, to);
    };
    if (slices_ == 1)
        one(0);
    else
        parallelFor(slices_, one);
}

}  // namespace quorvanta::platform
