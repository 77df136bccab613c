// One pass over `count` items split into slices for the parallel loop (ParallelFor.h): contiguous
// ranges that, in slice order, cover the items in order. A slice holds at least `grain` items (a
// pass over fewer items is one slice, run on the caller's thread), and there are at most four
// slices per thread of the loop, so that a thread held up by other work leaves its share to the
// others.
//
// Threads: a value; `run` calls its function on the parallel loop's threads and the caller's, each
// slice exactly once, and returns when every slice has ended.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace quorvanta::platform {

class ParallelSlices {
public:
    ParallelSlices(std::size_t count, std::size_t grain);

    // How many slices there are (at least 1).
    std::size_t size() const { return slices_; }
    // Slice s as [from, to).
    std::pair<std::size_t, std::size_t> range(std::size_t s) const {
        return {count_ * s / slices_, count_ * (s + 1) / slices_};
    }
    // fn(s, from, to) for every slice.
    void run(const std::function<void(std::size_t s, std::size_t from, std::size_t to)>& fn) const;

private:
    std::size_t count_;
    std::size_t slices_;
};

}  // namespace quorvanta::platform
