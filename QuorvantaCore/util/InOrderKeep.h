// Picking out, in order, the items of a long sequence that a test accepts, on the parallel loop:
// the sequence is cut into slices (platform/dispatch/ParallelSlices.h), each slice counts what it
// keeps, and then each writes its part at its own place, so that the result is the one a single
// walk gives, without a long list per slice or a copy at the end.
//
// Threads: `keep` runs on the parallel loop's threads at once and must only read; it must answer
// the same both times it is asked about an item.
#pragma once

#include "platform/dispatch/ParallelSlices.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace quorvanta::core {

// Asked between the slices of a long pass: true once the caller no longer wants the result, which
// then ends early and means nothing. Empty: never.
using StopAsked = std::function<bool()>;

// The items that keep(item) accepts, in their order (the reverse order when `backwards`), written
// to the memory `allot(total)` gives for the `total` items kept; gives `total`. Slices hold at
// least `grain` items; each counts what it keeps, then writes it at its place (a slice that keeps
// few has noted them while it counted, and is not walked again; one that keeps all is copied).
// The items are prefetched a fixed distance ahead in the walk's direction: walking forwards while
// `keep` reads other tables in the same direction, the hardware alone fell behind and a walk took
// about twice as long.
template <class T, class Keep, class Allot>
std::size_t keepInOrder(std::span<const T> items, std::size_t grain, bool backwards, const Keep& keep,
                        const Allot& allot, const StopAsked& stop = {}) {
    const platform::ParallelSlices slices(items.size(), grain);
    const T* const at = items.data();
    constexpr std::size_t kAhead = 2048 / sizeof(T);  // 32 cache lines
    // Calls step(item) for the items of [from, to) in walk order until it answers false.
    const auto walk = [&](std::size_t from, std::size_t to, auto&& step) {
        if (backwards) {
            for (std::size_t i = to; i-- > from;) {
                if (i >= from + kAhead) __builtin_prefetch(at + i - kAhead);
                if (!step(at[i])) return;
            }
        } else {
            for (std::size_t i = from; i < to; ++i) {
                if (i + kAhead < to) __builtin_prefetch(at + i + kAhead);
                if (!step(at[i])) return;
            }
        }
    };
    // The count also keeps a slice's first kFew items, so that a slice that keeps no more is
    // written from them instead of being walked again: few hits cost one walk of the items.
    // Past them, and in the writing below, the test's answer is added, never branched on: a test
    // that accepts about every other item, in no pattern, made each branch a coin toss and the
    // walk two and a half times slower than one that accepts every item.
    constexpr std::size_t kFew = 512;
    std::vector<std::size_t> kept(slices.size(), 0);
    std::vector<std::vector<T>> few(slices.size());
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        if (stop && stop()) return;
        std::size_t n = 0;
        std::vector<T>& first = few[s];
        walk(from, to, [&](const T& item) {
            if (first.size() < kFew) {
                if (keep(item)) first.push_back(item);
            } else {
                n += keep(item) ? 1 : 0;
            }
            return true;
        });
        kept[s] = first.size() + n;
    });
    std::vector<std::size_t> place(slices.size());
    std::size_t total = 0;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        const std::size_t s = backwards ? slices.size() - 1 - k : k;
        place[s] = total;
        total += kept[s];
    }
    T* const into = allot(total);
    slices.run([&](std::size_t s, std::size_t from, std::size_t to) {
        // A slice left uncounted (the caller stopped) writes nothing either.
        if (kept[s] == 0 || (stop && stop())) return;
        T* write = into + place[s];
        if (kept[s] <= kFew) {
            std::copy(few[s].begin(), few[s].end(), write);
            return;
        }
        if (kept[s] == to - from) {
            if (backwards)
                std::reverse_copy(at + from, at + to, write);
            else
                std::copy(at + from, at + to, write);
            return;
        }
        // Every item is stored at the next place and the place moves on only when it is kept;
        // the walk ends at the last kept item, so that nothing is stored past the slice's part.
        T* const end = write + kept[s];
        walk(from, to, [&](const T& item) {
            *write = item;
            write += keep(item) ? 1 : 0;
            return write != end;
        });
    });
    return total;
}

}  // namespace quorvanta::core
