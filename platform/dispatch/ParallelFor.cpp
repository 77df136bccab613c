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

// Per rank, the loops started and not yet returned to their callers: what `giveWay` reads before
// it looks any further.
std::array<std::atomic<int>, kRanks> running{};

bool moreUrgentRunning(int rank) {
    for (int r = 0; r < rank; ++r)
        if (running[r].load(std::memory_order_relaxed) > 0) return true;
    return false;
}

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
        // This loop's next iteration waits while a more urgent loop runs; a pool thread works on
        // that loop meanwhile.
        giveWay();
        if ((i = next.fetch_add(1)) >= n) break;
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
            loops_.push_back(loop);
        }
        changed_.notify_all();
    }

    // A loop of this rank returns to its caller.
    void ended(int rank) {
        {
            std::lock_guard lock(mutex_);
            running[rank].fetch_sub(1, std::memory_order_relaxed);
        }
        changed_.notify_all();
    }

    // giveWay's wait: a pool thread runs the iterations left of loops more urgent than `rank`;
    // then any thread waits until no such loop runs any more.
    void yieldBelow(int rank) {
        for (;;) {
            std::shared_ptr<Loop> urgent;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    if (poolThread && (urgent = mostUrgentLocked(rank))) return true;
                    return !moreUrgentRunning(rank);
                });
            }
            if (!urgent) return;
            urgent->work();
        }
    }

    void withdraw(const std::shared_ptr<Loop>& loop) {
        std::lock_guard lock(mutex_);
        std::erase(loops_, loop);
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
                changed_.wait(lock, [&] { return (loop = mostUrgentLocked(kRanks)) != nullptr; });
            }
            loop->work();
        }
    }

    std::size_t helpers_ = 0;
    // Guards loops_; the end of a loop (`running` lowered) is told under it too, so that no wait
    // for that end misses it.
    std::mutex mutex_;
    std::condition_variable changed_;  // a loop was offered, or one ended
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
    running[loop->rank].fetch_add(1, std::memory_order_relaxed);
    if (helpers.helpers() > 0) helpers.offer(loop);
    loop->work();
    helpers.withdraw(loop);
    std::exception_ptr error = loop->waitForAll();
    helpers.ended(loop->rank);
    if (error) std::rethrow_exception(error);
}

std::size_t parallelWidth() { return pool().helpers() + 1; }

void giveWay() {
    const int rank = currentRank();
    if (moreUrgentRunning(rank)) pool().yieldBelow(rank);
}

}  // namespace quorvanta::platform
