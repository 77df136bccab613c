// Large vectors handed from one search to the next. A broad search of a large index fills lists of
// tens of megabytes (hits, ordered hits, row keys); made fresh each time, every page of them is
// faulted in and zeroed by the kernel again at every keystroke. A vector given back here keeps its
// memory for the next search that takes one, so only the first search of a size pays for it.
//
// One pool per element type serves the whole process (`shared`). It keeps at most `kKept`
// vectors, the largest, and none smaller than `kMinBytes` (the allocator reuses small blocks by
// itself); a request that none of them fits lets them all go, so that lists growing with their
// index (while it is scanned) leave no trail of outgrown ones. A vector that is never given back
// is simply freed, so callers that do not care about reuse need not know about the pool.
//
// Background work (a search a refresh ran, not the user) returns with `giveBack`: it keeps the
// memory it borrowed from the pool circulating, so that the user's next search finds it there,
// but it never fills a pool that nobody's typing has filled.
//
// An index known whole before anyone types (a resumed snapshot) can have the pool `prepare`d in
// the background: the vectors its first searches will take are made, and their memory mapped,
// before the first keystroke instead of on it. A search that comes while one it fits is still
// being made waits for it (util/PreparingBlocks.h) rather than making its own, or takes one that
// another search gives back meanwhile.
//
// Threads: every member is safe from any thread; `lock_` guards the kept vectors.
#pragma once

#include "QuorvantaCore/util/FreshMemory.h"
#include "QuorvantaCore/util/PreparingBlocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvanta::core {

template <class T>
class VectorPool {
public:
    static constexpr std::size_t kKept = 2;
    static constexpr std::size_t kMinBytes = std::size_t(1) << 20;

    VectorPool() = default;
    VectorPool(const VectorPool&) = delete;
    VectorPool& operator=(const VectorPool&) = delete;

    // The process's pool of vectors of T.
    static VectorPool& shared() {
        static VectorPool* const pool = new VectorPool;  // never destroyed: searches may end during exit
        return *pool;
    }

    // An empty vector with room for at least `capacity` elements: the smallest kept one that has
    // it, else a new one with room to spare (`withRoom`).
    std::vector<T> take(std::size_t capacity) {
        std::vector<T> v = kept(capacity);
        v.clear();
        if (v.capacity() < capacity) v = fresh(withRoom(capacity));
        return v;
    }

    // A vector of `size` elements whose values are whatever the kept vector held when it was
    // given back (zero past its size then): for a caller that writes every one of them, without
    // the cost of clearing them first. A new one has room to spare, as with `take`.
    std::vector<T> takeUnset(std::size_t size) {
        std::vector<T> v = kept(size);
        if (v.capacity() < size) v = fresh(withRoom(size));
        v.resize(size);
        return v;
    }

    // The room of a new vector for `count` elements: a sixteenth more when it is large enough to
    // be kept, so that the next search, whose hits differ by a few entries (one more key, the
    // other word, an entry added since), fits into it.
    static std::size_t withRoom(std::size_t count) {
        return count * sizeof(T) < kMinBytes ? count : count + count / 16;
    }

    // Keeps `v`'s memory for a later `take`, when it is large enough and among the largest kept.
    void give(std::vector<T>&& v) { keep(std::move(v), Source::given); }

    // As `give`, but only while vectors the pool lent out (handed out by `take` or `takeUnset`)
    // have not all come back, by `give` or `giveBack`; otherwise `v` is freed.
    void giveBack(std::vector<T>&& v) { keep(std::move(v), Source::givenBack); }

    // Makes a vector with room for `count` elements (and to spare, `withRoom`), every element
    // written so that its memory is mapped, and keeps it as `give` does: the calling thread (a
    // background one) pays for the memory a later search takes. Nothing for a count too small to
    // keep.
    void prepare(std::size_t count) {
        if (count * sizeof(T) < kMinBytes) return;
        const std::size_t room = withRoom(count);
        std::uint64_t drops = 0;
        {
            std::lock_guard guard(lock_);
            preparing_.begin(room);
            drops = drops_;
        }
        std::vector<T> made;
        try {
            made = fresh(room, 0);  // written in parallel whatever its size: a search may be waiting
            made.resize(room);
        } catch (...) {
            prepared({}, room, drops);
            throw;
        }
        prepared(std::move(made), room, drops);
    }

    // Returns once a take of `capacity` elements would not wait for a vector being made (a kept
    // one fits it, or none that fits it is being made), or once `stop` says so, which it asks every
    // few milliseconds meanwhile: a search that a newer one supersedes while it waits for its list
    // ends at once, and does not hold up the newer one behind it. `stop` is asked with the pool's
    // lock held: it must not use the pool.
    void awaitServable(std::size_t capacity, const std::function<bool()>& stop) {
        if (capacity * sizeof(T) < kMinBytes) return;
        std::unique_lock guard(lock_);
        preparing_.awaitBestFit(kept_, capacity, roomOf, guard, stop);
    }

    // Lets every kept vector go, and those being prepared once they are made; vectors lent
    // before are not awaited any more.
    void drop() {
        std::vector<std::vector<T>> dropped;
        std::lock_guard guard(lock_);
        dropped.swap(kept_);
        lent_ = 0;
        ++drops_;
    }

    // How much memory the kept vectors hold, in bytes.
    std::size_t keptBytes() const {
        std::lock_guard guard(lock_);
        std::size_t bytes = 0;
        for (const auto& v : kept_) bytes += v.capacity() * sizeof(T);
        return bytes;
    }

private:
    enum class Source { given, givenBack };

    void keep(std::vector<T>&& v, Source source) {
        if (v.capacity() * sizeof(T) < kMinBytes) return;
        std::vector<T> dropped;  // freed after the lock is let go
        std::lock_guard guard(lock_);
        if (source == Source::givenBack && lent_ == 0) {
            dropped = std::move(v);
            return;
        }
        if (lent_ > 0) --lent_;
        dropped = keepLocked(std::move(v));
        preparing_.arrived();
    }

    // The end of `prepare`: keeps the vector made (none when making it failed) unless the pool
    // was dropped meanwhile, and wakes the searches waiting for it.
    void prepared(std::vector<T>&& made, std::size_t room, std::uint64_t drops) {
        std::vector<T> dropped;  // freed after the lock is let go
        std::lock_guard guard(lock_);
        preparing_.end(room);
        if (made.empty() || drops != drops_)
            dropped = std::move(made);
        else
            dropped = keepLocked(std::move(made));
    }

    // An empty vector with room for `room` elements, its memory advised to large pages
    // (FreshMemory.h); when there is much of it (`inParallelFrom` bytes or more), written (zeroed,
    // in the storage of the elements to come) from several threads, not left to fault in page by
    // page on the one thread that fills it.
    static std::vector<T> fresh(std::size_t room, std::size_t inParallelFrom = kFreshInParallelBytes) {
        std::vector<T> v;
        v.reserve(room);
        if (room * sizeof(T) >= inParallelFrom)
            zeroFresh(v.data(), room * sizeof(T));
        else
            adviseLargePages(v.data(), room * sizeof(T));
        return v;
    }
    static constexpr std::size_t kFreshInParallelBytes = std::size_t(16) << 20;

    static std::size_t roomOf(const std::vector<T>& v) { return v.capacity(); }

    // Adds `v` to the kept vectors; returns the smallest when there are more than kKept now.
    std::vector<T> keepLocked(std::vector<T>&& v) {
        return PreparingBlocks::keepLargest(kept_, std::move(v), kKept, roomOf);
    }

    // The smallest kept vector with room for `capacity` elements, as it was given (once one
    // being prepared that fits is made); else an empty one, and the kept vectors go: they are
    // smaller than what searches need now (a list grew with its index), and would only hold
    // memory.
    std::vector<T> kept(std::size_t capacity) {
        if (capacity * sizeof(T) < kMinBytes) return {};
        std::vector<std::vector<T>> outgrown;  // freed after the lock is let go
        std::unique_lock guard(lock_);
        const auto best = preparing_.awaitBestFit(kept_, capacity, roomOf, guard);
        if (best == kept_.end()) {
            outgrown.swap(kept_);
            return {};
        }
        std::vector<T> v = std::move(*best);
        kept_.erase(best);
        ++lent_;
        return v;
    }

    mutable std::mutex lock_;
    std::vector<std::vector<T>> kept_;  // lock_
    std::size_t lent_ = 0;              // lock_; kept vectors handed out and not given back yet
    PreparingBlocks preparing_;         // lock_
    std::uint64_t drops_ = 0;           // lock_; how many times the pool was dropped
};

}  // namespace quorvanta::core
