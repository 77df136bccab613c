#include "QuorvantaCore/util/VectorPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

using Pool = VectorPool<std::uint32_t>;
constexpr std::size_t kLarge = Pool::kMinBytes / sizeof(std::uint32_t);  // the smallest size kept

// A search after another takes the memory the one before gave back, so its pages are not faulted
// in again; small vectors and the smallest of too many are let go.
TEST(VectorPool, HandsGivenMemoryToTheNextTaker) {
    Pool pool;
    std::vector<std::uint32_t> first = pool.take(2 * kLarge);
    first.assign(2 * kLarge, 7);
    const std::uint32_t* const memory = first.data();
    pool.give(std::move(first));
    EXPECT_EQ(pool.keptBytes(), Pool::withRoom(2 * kLarge) * sizeof(std::uint32_t));

    // takeUnset gives the size asked for, with the values the vector held when it was given back:
    // nothing is cleared.
    std::vector<std::uint32_t> unset = pool.takeUnset(kLarge);
    EXPECT_EQ(unset.data(), memory) << "a kept vector large enough is handed out again";
    ASSERT_EQ(unset.size(), kLarge);
    EXPECT_EQ(unset.front(), 7u);
    EXPECT_EQ(pool.keptBytes(), 0u);
    pool.give(std::move(unset));

    const std::vector<std::uint32_t> again = pool.take(kLarge);
    EXPECT_EQ(again.data(), memory);
    EXPECT_TRUE(again.empty()) << "take gives an empty vector";

    // Too large for any kept one: a new vector, and the kept ones, outgrown, go.
    pool.give(std::vector<std::uint32_t>(kLarge));
    std::vector<std::uint32_t> larger = pool.take(4 * kLarge);
    EXPECT_GE(larger.capacity(), 4 * kLarge);
    EXPECT_EQ(pool.keptBytes(), 0u);

    // A new vector has room for the next search's few more hits: one more key, one more entry.
    const std::uint32_t* const largerMemory = larger.data();
    pool.give(std::move(larger));
    EXPECT_EQ(pool.takeUnset(4 * kLarge + 1).data(), largerMemory);

    // Below the minimum nothing is kept.
    pool.drop();
    pool.give(std::vector<std::uint32_t>(kLarge - 1));
    EXPECT_EQ(pool.keptBytes(), 0u);

    // Of more than kKept, the smallest goes; the smallest that fits is handed out first.
    for (std::size_t i = 1; i <= Pool::kKept + 1; ++i) pool.give(std::vector<std::uint32_t>(i * kLarge));
    std::size_t expected = 0;
    for (std::size_t i = 2; i <= Pool::kKept + 1; ++i) expected += i * kLarge * sizeof(std::uint32_t);
    EXPECT_EQ(pool.keptBytes(), expected) << "the smallest of kKept + 1 is let go";
    EXPECT_EQ(pool.take(kLarge).capacity(), 2 * kLarge) << "the smallest kept one that fits";
}

// A background refresh gives back what it borrowed, so the user's next search finds it in the
// pool; what it had to make itself is freed, so refreshes never fill a pool that typing left empty.
TEST(VectorPool, GiveBackKeepsOnlyWhatThePoolLent) {
    Pool pool;
    pool.giveBack(std::vector<std::uint32_t>(kLarge));
    EXPECT_EQ(pool.keptBytes(), 0u) << "nothing was lent: a refresh's own vector is freed";

    pool.give(std::vector<std::uint32_t>(kLarge));  // what a typed search left
    std::vector<std::uint32_t> borrowed = pool.takeUnset(kLarge);
    const std::uint32_t* const memory = borrowed.data();
    EXPECT_EQ(pool.keptBytes(), 0u);
    pool.giveBack(std::move(borrowed));
    EXPECT_EQ(pool.keptBytes(), kLarge * sizeof(std::uint32_t)) << "a borrowed vector comes back";
    EXPECT_EQ(pool.take(kLarge).data(), memory) << "and serves the next search";

    pool.give(std::vector<std::uint32_t>(kLarge));
    std::vector<std::uint32_t> lentBeforeTheDrop = pool.take(kLarge);
    pool.drop();
    pool.giveBack(std::move(lentBeforeTheDrop));
    EXPECT_EQ(pool.keptBytes(), 0u) << "after a drop, vectors lent before are not awaited";
}

// Vectors made ahead in the background are what the first searches take; they are not counted as
// lent, so a refresh's own vector is still freed afterwards.
TEST(VectorPool, PreparedVectorsServeTheFirstSearches) {
    Pool pool;
    pool.prepare(kLarge / 2);
    EXPECT_EQ(pool.keptBytes(), 0u) << "too small to keep";

    pool.prepare(kLarge);
    pool.prepare(kLarge);
    EXPECT_EQ(pool.keptBytes(), 2 * Pool::withRoom(kLarge) * sizeof(std::uint32_t));
    pool.giveBack(std::vector<std::uint32_t>(kLarge));
    EXPECT_EQ(pool.keptBytes(), 2 * Pool::withRoom(kLarge) * sizeof(std::uint32_t))
        << "nothing was lent: a refresh's own vector is freed";

    std::vector<std::uint32_t> shown = pool.takeUnset(kLarge);
    std::vector<std::uint32_t> next = pool.take(kLarge);
    EXPECT_EQ(shown.size(), kLarge);
    EXPECT_EQ(next.capacity(), Pool::withRoom(kLarge));
    EXPECT_NE(shown.data(), next.data());
    EXPECT_EQ(pool.keptBytes(), 0u) << "both searches took a prepared vector";
}

// An element whose making holds the first one made until the test opens the gate: it stops a
// `prepare` half way, as the making of a large vector on a background thread is when a search
// comes.
struct PoolGate {
    static inline std::atomic<bool> closed{false};
    static inline std::atomic<const void*> held{nullptr};
    PoolGate() {
        const void* none = nullptr;
        if (!closed.load() || !held.compare_exchange_strong(none, this)) return;
        while (closed.load()) std::this_thread::yield();
    }
    std::uint64_t value = 0;
};

// A search that comes while a vector it fits is being made waits for it instead of making its
// own, or takes one given back meanwhile; one that it does not fit, or fills less than half of,
// does not wait; a drop during the making lets the vector go.
TEST(VectorPool, ATakeWaitsForTheVectorBeingPrepared) {
    using GatePool = VectorPool<PoolGate>;
    constexpr std::size_t kCount = 4 * GatePool::kMinBytes / sizeof(PoolGate);
    const auto stopHalfWay = [](GatePool& pool) {
        PoolGate::held = nullptr;
        PoolGate::closed = true;
        std::thread making([&pool] { pool.prepare(kCount); });
        while (PoolGate::held.load() == nullptr) std::this_thread::yield();
        return making;
    };

    GatePool pool;
    std::thread making = stopHalfWay(pool);
    EXPECT_GE(pool.take(2 * kCount).capacity(), 2 * kCount) << "a vector larger than the one being made is not awaited";
    EXPECT_LT(pool.take(kCount / 4).capacity(), kCount) << "nor one much smaller";
    std::future<std::vector<PoolGate>> taken = std::async(std::launch::async, [&pool] { return pool.take(kCount * 3 / 4); });
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the take waits for the vector being made";
    PoolGate::closed = false;
    making.join();
    EXPECT_EQ(taken.get().data(), PoolGate::held.load()) << "and gets it";
    EXPECT_EQ(pool.keptBytes(), 0u);

    // A vector another search gives back meanwhile is taken at once.
    making = stopHalfWay(pool);
    taken = std::async(std::launch::async, [&pool] { return pool.take(kCount); });
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    std::vector<PoolGate> given;
    given.reserve(2 * kCount);
    const PoolGate* const givenData = given.data();
    pool.give(std::move(given));
    EXPECT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the take still waits for the vector being made";
    PoolGate::closed = false;
    making.join();
    EXPECT_EQ(taken.get().data(), givenData);
    pool.drop();

    // A wait for the vector being made ends when its caller asks (a superseded search); one for a
    // vector it would not take, or that is kept, returns at once.
    making = stopHalfWay(pool);
    std::atomic<bool> superseded{false};
    std::future<void> awaited =
        std::async(std::launch::async, [&] { pool.awaitServable(kCount, [&] { return superseded.load(); }); });
    EXPECT_EQ(awaited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    superseded = true;
    EXPECT_EQ(awaited.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the wait was not ended";
    pool.awaitServable(kCount / 4, [] { return false; });
    PoolGate::closed = false;
    making.join();
    pool.awaitServable(kCount, [] { return false; });
    pool.drop();

    making = stopHalfWay(pool);
    pool.drop();
    PoolGate::closed = false;
    making.join();
    EXPECT_EQ(pool.keptBytes(), 0u) << "a vector whose making began before a drop is not kept";
}

}  // namespace
}  // namespace quorvanta::core
