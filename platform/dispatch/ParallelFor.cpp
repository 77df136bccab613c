#include "platform/dispatch/ParallelFor.h"

#include "platform/dispatch/Qos.h"
#include "platform/thread/ThreadName.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvanta::platform {
namespace {

// How urgent a class is: 0 the most urgent.
constexpr int kRanks = 5;
int rankOf(Qos qos) {
    switch (qos) {
        case Qos::userInteractive:
            return 0;
        case Qos::userInitiated:
            return 1;
        case Qos::standard:
            return 2;
        case Qos::utility:
            return 3;
        case Qos::background:
            return 4;
    }
    return 2;
}

// Per rank, the loops offered to the pool that still have iterations to hand out: what `giveWay`
// reads before it looks any further.
std::array<std::atomic<int>, kRanks> waiting{};

// One call of parallelFor. Iterations are handed out one at a time through `next`.
struct Loop {
    Loop(std::size_t n, const std::function<void(std::size_t)>& fn, int rank) : n(n), fn(fn), rank(rank) {}

    // Runs iterations until none is left to take.
    void work();
    bool exhausted() const { return next.load() >= n; }

    // Waits for every iteration to end and takes the first exception out of the shared state, so
    // that only the caller holds it (a pool thread may drop the last reference to the loop).
    std::exception_ptr waitForAll() {
        std::unique_lock lock(mutex);
        allEnded.wait(lock, [&] { return ended.load() == n; });
        return std::exchange(error, nullptr);
    }

    const std::size_t n;
    const std::function<void(std::size_t)>& fn;  // lives on the caller's stack until waitForAll
    const int rank;
    bool offered = false;  // counted in `waiting` until its last iteration is handed out
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> ended{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;  // guards error; pairs with allEnded
    std::condition_variable allEnded;
    std::exception_ptr error;
};

// The loop whose iterations the calling thread runs (the innermost, when one runs inside
// another's iteration); null outside every loop. Its rank is the urgency of the loops the thread
// starts, and what `giveWay` compares with.
thread_local const Loop* currentLoop = nullptr;
// Whether the calling thread is one of the pool's.
thread_local bool poolThread = false;

int currentRank() { return currentLoop ? currentLoop->rank : rankOf(currentQos()); }

void Loop::work() {
    const Loop* const outer = std::exchange(currentLoop, this);
    for (std::size_t i;;) {
        // A pool thread leaves this loop's next iteration for later while a more urgent loop
        // waits; the loop's caller takes no other loop's work.
        giveWay();
        if ((i = next.fetch_add(1)) >= n) break;
        if (offered && i + 1 == n) waiting[rank].fetch_sub(1, std::memory_order_relaxed);
        if (!failed.load(std::memory_order_acquire)) {
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
                failed.store(true, std::memory_order_release);
            }
        }
        if (ended.fetch_add(1) + 1 == n) {
            std::lock_guard lock(mutex);
            allEnded.notify_all();
        }
    }
    currentLoop = outer;
}

class Pool {
public:
    explicit Pool(std::size_t helpers) {
        for (std::size_t i = 0; i < helpers; ++i) std::thread([this] { helper(); }).detach();
        helpers_ = helpers;
    }

    std::size_t helpers() const { return helpers_; }

    void offer(const std::shared_ptr<Loop>& loop) {
        {
            std::lock_guard lock(mutex_);
            loop->offered = true;
            waiting[loop->rank].fetch_add(1, std::memory_order_relaxed);
            loops_.push_back(loop);
        }
        available_.notify_all();
    }

    void withdraw(const std::shared_ptr<Loop>& loop) {
        std::lock_guard lock(mutex_);
        std::erase(loops_, loop);
    }

    // The most urgent loop with iterations left whose rank is below `rank` (the oldest among
    // equals), or null.
    std::shared_ptr<Loop> mostUrgent(int rank) {
        std::lock_guard lock(mutex_);
        return mostUrgentLocked(rank);
    }

private:
    std::shared_ptr<Loop> mostUrgentLocked(int rank) {
        // Loops with nothing left to take are done with; their callers finish them.
        std::erase_if(loops_, [](const std::shared_ptr<Loop>& loop) { return loop->exhausted(); });
        std::shared_ptr<Loop> best;
        for (const std::shared_ptr<Loop>& loop : loops_)  // oldest first
            if (loop->rank < rank && (!best || loop->rank < best->rank)) best = loop;
        return best;
    }

    void helper() {
        setCurrentThreadName("quorvanta.pool");
        applyQosToCurrentThread(Qos::standard);
        poolThread = true;
        for (;;) {
            std::shared_ptr<Loop> loop;
            {
                std::unique_lock lock(mutex_);
                available_.wait(lock, [&] { return (loop = mostUrgentLocked(kRanks)) != nullptr; });
            }
            loop->work();
        }
    }

    std::size_t helpers_ = 0;
    std::mutex mutex_;  // guards loops_ and the loops' `offered`
    std::condition_variable available_;
    std::vector<std::shared_ptr<Loop>> loops_;  // oldest first
};

Pool& pool() {
    // Never destroyed: its threads park on it until the process ends.
    static Pool* const shared = new Pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
    return *shared;
}

}  // namespace

void parallelFor(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    if (n == 1) {
        fn(0);
        return;
    }
    auto& helpers = pool();
    auto loop = std::make_shared<Loop>(n, fn, currentRank());
    if (helpers.helpers() > 0) helpers.offer(loop);
    loop->work();
    helpers.withdraw(loop);
    if (auto error = loop->waitForAll()) std::rethrow_exception(error);
}

std::size_t parallelWidth() { return pool().helpers() + 1; }

void giveWay() {
    if (!poolThread) return;
    const int rank = currentRank();
    for (;;) {
        bool more = false;
        for (int r = 0; r < rank && !more; ++r) more = waiting[r].load(std::memory_order_relaxed) > 0;
        if (!more) return;
        const std::shared_ptr<Loop> urgent = pool().mostUrgent(rank);
        if (!urgent) return;
        urgent->work();
    }
}

}  // namespace quorvanta::platform
