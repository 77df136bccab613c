#include "platform/dispatch/ParallelFor.h"

#include "platform/dispatch/Qos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::platform {
namespace {

// Counts the calls of each index.
struct Tally {
    explicit Tally(std::size_t n) : counts(std::make_unique<std::atomic<int>[]>(n)), n(n) {}
    void hit(std::size_t i) { counts[i].fetch_add(1, std::memory_order_relaxed); }
    // The first index not called exactly once, or n.
    std::size_t firstWrong() const {
        for (std::size_t i = 0; i < n; ++i)
            if (counts[i].load() != 1) return i;
        return n;
    }
    std::unique_ptr<std::atomic<int>[]> counts;
    std::size_t n;
};

TEST(ParallelFor, CallsEveryIndexExactlyOnce) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100'000}}) {
        Tally tally(n);
        parallelFor(n, [&](std::size_t i) { tally.hit(i); });
        EXPECT_EQ(tally.firstWrong(), n) << "n = " << n;
    }
}

TEST(ParallelFor, NestedLoopsComplete) {
    constexpr std::size_t kOuter = 16, kInner = 2000;
    Tally tally(kOuter * kInner);
    parallelFor(kOuter, [&](std::size_t i) { parallelFor(kInner, [&](std::size_t j) { tally.hit(i * kInner + j); }); });
    EXPECT_EQ(tally.firstWrong(), kOuter * kInner);
}

TEST(ParallelFor, ConcurrentCallersShareThePool) {
    constexpr std::size_t kCallers = 6, kN = 20'000;
    std::vector<std::unique_ptr<Tally>> tallies;
    for (std::size_t c = 0; c < kCallers; ++c) tallies.push_back(std::make_unique<Tally>(kN));
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] { parallelFor(kN, [&](std::size_t i) { tallies[c]->hit(i); }); });
    for (auto& t : callers) t.join();
    for (std::size_t c = 0; c < kCallers; ++c) EXPECT_EQ(tallies[c]->firstWrong(), kN) << "caller " << c;
}

TEST(ParallelFor, RethrowsTheFirstExceptionOnceEveryStartedIterationEnded) {
    std::atomic<int> running{0};
    std::atomic<int> thrown{0};
    int caught = 0;
    try {
        parallelFor(10'000, [&](std::size_t i) {
            running.fetch_add(1);
            if (i % 1000 == 7) {
                thrown.fetch_add(1);
                running.fetch_sub(1);
                throw std::runtime_error("iteration " + std::to_string(i));
            }
            std::this_thread::yield();  // keep iterations in flight on several threads
            running.fetch_sub(1);
        });
    } catch (const std::runtime_error& error) {
        ++caught;
        EXPECT_EQ(std::string(error.what()).rfind("iteration ", 0), 0u);
        EXPECT_EQ(running.load(), 0) << "returned while iterations were still running";
    }
    EXPECT_EQ(caught, 1);
    EXPECT_GE(thrown.load(), 1);
    EXPECT_GE(parallelWidth(), 1u);
}

// The threads that ran a loop's iterations.
struct Runners {
    void note() {
        std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return ids.size();
    }
    std::mutex mutex;
    std::set<std::thread::id> ids;
};

// Background work that holds the pool: a thread of the background class starts a loop of
// `iterations`, each a short pause, or (`givingWay`) each running until `stop` and giving way
// between its steps; once `stop` is set the rest return at once. Returns once `busy` iterations
// have begun.
std::thread backgroundLoop(std::size_t iterations, bool givingWay, const std::atomic<bool>& stop, std::size_t busy) {
    auto started = std::make_shared<std::atomic<std::size_t>>(0);
    std::thread thread([started, iterations, givingWay, &stop] {
        applyQosToCurrentThread(Qos::background);
        parallelFor(iterations, [&](std::size_t) {
            started->fetch_add(1);
            if (!givingWay) {
                if (!stop.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
                return;
            }
            while (!stop.load()) {
                giveWay();
                std::this_thread::yield();
            }
        });
    });
    while (started->load() < busy) std::this_thread::yield();
    return thread;
}

// Starts a user's loop and gives how many threads ran its iterations. Its first iteration waits
// until a second thread has run one (at most 20 s, so that a pool that never comes ends the test).
std::size_t urgentLoopRunners() {
    std::size_t runners = 0;
    std::thread([&] {
        applyQosToCurrentThread(Qos::userInitiated);
        Runners ran;
        parallelFor(64, [&](std::size_t i) {
            ran.note();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (i == 0 && ran.count() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        runners = ran.count();
    }).join();
    return runners;
}

TEST(ParallelFor, AnUrgentLoopHasThePoolBeforeTheRestOfAnOlderBackgroundLoop) {
    if (parallelWidth() < 2) GTEST_SKIP() << "no pool threads on one processor";
    // Far more iterations than the user's loop lasts: pool threads serving loops in the order
    // they came would stay on the older loop.
    std::atomic<bool> stop{false};
    std::thread background = backgroundLoop(1'000'000, false, stop, parallelWidth());
    EXPECT_GT(urgentLoopRunners(), 1u) << "the user's loop ran on its own thread alone";
    stop.store(true);
    background.join();
}

TEST(ParallelFor, ALongBackgroundIterationGivesWayBetweenItsSteps) {
    if (parallelWidth() < 2) GTEST_SKIP() << "no pool threads on one processor";
    // As many iterations as the pool has threads, each running until the user's loop is done:
    // pool threads come free for it only through giveWay.
    std::atomic<bool> stop{false};
    std::thread background = backgroundLoop(parallelWidth(), true, stop, parallelWidth());
    const std::size_t runners = urgentLoopRunners();
    stop.store(true);
    background.join();
    EXPECT_GT(runners, 1u) << "no pool thread gave way to the user's loop";
}

TEST(ParallelFor, BackgroundWorkWaitsWhileAMoreUrgentLoopRuns) {
    // A user's loop is held in its first iteration; a background thread gives way meanwhile.
    std::atomic<bool> holding{false}, released{false}, returnedWhileHeld{false};
    std::thread user([&] {
        applyQosToCurrentThread(Qos::userInitiated);
        parallelFor(2, [&](std::size_t i) {
            if (i != 0) return;
            holding.store(true);
            while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (!holding.load()) std::this_thread::yield();
    std::thread background([&] {
        applyQosToCurrentThread(Qos::background);
        giveWay();
        returnedWhileHeld.store(!released.load());
    });
    // Time for a giveWay that does not wait to return; none is needed for one that waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released.store(true);
    user.join();
    background.join();
    EXPECT_FALSE(returnedWhileHeld.load()) << "the background thread went on while the user's loop ran";
}

TEST(ParallelFor, GiveWayWithNothingMoreUrgentRunningReturnsAtOnce) {
    giveWay();  // on the test's own thread
    Tally tally(1000);
    parallelFor(1000, [&](std::size_t i) {
        giveWay();  // nothing more urgent waits
        tally.hit(i);
    });
    EXPECT_EQ(tally.firstWrong(), 1000u);
}

}  // namespace
}  // namespace quorvanta::platform
