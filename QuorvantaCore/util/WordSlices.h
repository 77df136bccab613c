// Slices of an ascending list of ids for marking them in a bitset on the parallel loop: the slices
// of platform/dispatch/ParallelSlices.h, each bound moved past the ids that share a 64-bit word
// with the id before it, so that no two slices write one word of the bitset.
//
// Threads: a value over a list that must not change while it runs; `run` as ParallelSlices.
#pragma once

#include "platform/dispatch/ParallelSlices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace quorvanta::core {

class WordSlices {
public:
    // `ids` must never go down (repeats are fine).
    WordSlices(std::span<const std::uint32_t> ids, std::size_t grain) : ids_(ids), slices_(ids.size(), grain) {}

    std::size_t size() const { return slices_.size(); }

    // fn(s, from, to) for every slice [from, to) of the list, on the parallel loop.
    void run(const std::function<void(std::size_t s, std::size_t from, std::size_t to)>& fn) const {
        slices_.run([&](std::size_t s, std::size_t from, std::size_t to) { fn(s, bound(from), bound(to)); });
    }

private:
    std::size_t bound(std::size_t i) const {
        while (i > 0 && i < ids_.size() && ids_[i] >> 6 == ids_[i - 1] >> 6) ++i;
        return i;
    }

    std::span<const std::uint32_t> ids_;
    platform::ParallelSlices slices_;
};

}  // namespace quorvanta::core
