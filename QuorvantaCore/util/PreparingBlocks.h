// The blocks of memory a pool is having made ahead on background threads (VectorPool::prepare,
// HitBuffer::prepare). A taker that none of the kept blocks fits, while one that fits it is being
// made, waits for that one instead of making a second block beside it: it gets it sooner (the
// block is partly mapped already), and the process does not map the memory twice.
//
// Only a block whose making has begun is awaited: its thread is running and does nothing but map
// the memory, so the wait always ends.
//
// Both pools choose among their kept blocks the same way (`bestFit`, `awaitBestFit`, `keepLargest`).
//
// Threads: every member is called with the owning pool's lock held; `awaitBestFit` lets that lock
// go while it waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvanta::core {

class PreparingBlocks {
public:
    // A block of `size` elements is being made.
    void begin(std::size_t size) { sizes_.push_back(size); }

    // The block of `size` that `begin` announced is ready (kept by the pool, or let go).
    void end(std::size_t size) {
        if (const auto it = std::find(sizes_.begin(), sizes_.end(), size); it != sizes_.end()) sizes_.erase(it);
        ready_.notify_all();
    }

    // Whether a block is being made that `size` elements fill at least half of: one that fits a
    // search as large as those it is made for. A much smaller search does not wait for it (its
    // own block is quicker to make) nor take it from the search it is made for.
    bool fits(std::size_t size) const {
        return std::any_of(sizes_.begin(), sizes_.end(), [size](std::size_t s) { return s >= size && s / 2 <= size; });
    }

    // Another block came to the pool (one given back by a search): the takers waiting look again,
    // since it may fit them before the one being made is ready.
    void arrived() { ready_.notify_all(); }

    // The smallest of the `kept` blocks with room for `size` (`sizeOf` gives a block's room), or
    // kept.end().
    template <class Blocks, class SizeOf>
    static typename Blocks::iterator bestFit(Blocks& kept, std::size_t size, SizeOf sizeOf) {
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (sizeOf(*it) >= size && (best == kept.end() || sizeOf(*it) < sizeOf(*best))) best = it;
        return best;
    }

    // As `bestFit`, but while none fits and one that fits is being made, waits for it (`lock`, the
    // pool's, let go meanwhile). kept.end() when none fits and none that fits is being made, or
    // once `stop`, when given, says so: it is asked every few milliseconds, with the lock held.
    template <class Blocks, class SizeOf>
    typename Blocks::iterator awaitBestFit(Blocks& kept, std::size_t size, SizeOf sizeOf,
                                           std::unique_lock<std::mutex>& lock,
                                           const std::function<bool()>& stop = nullptr) {
        for (;;) {
            const auto best = bestFit(kept, size, sizeOf);
            if (best != kept.end() || !fits(size)) return best;
            if (!stop) {
                ready_.wait(lock);
                continue;
            }
            if (stop()) return kept.end();
            ready_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    // Adds `block` to the `kept` blocks; when there are more than `most` then, the smallest leaves
    // them and is returned (empty otherwise), for the caller to free once its lock is let go.
    template <class Blocks, class SizeOf>
    static typename Blocks::value_type keepLargest(Blocks& kept, typename Blocks::value_type&& block, std::size_t most,
                                                   SizeOf sizeOf) {
        kept.push_back(std::move(block));
        if (kept.size() <= most) return {};
        const auto smallest = std::min_element(kept.begin(), kept.end(),
                                               [&](const auto& a, const auto& b) { return sizeOf(a) < sizeOf(b); });
        typename Blocks::value_type dropped = std::move(*smallest);
        kept.erase(smallest);
        return dropped;
    }

private:
    std::vector<std::size_t> sizes_;
    std::condition_variable ready_;
};

}  // namespace quorvanta::core
