/*
 * Checks SerialQueue's contract. Tasks from many threads run one at a time, each producer's in the
 * order it queued them. sync waits for the tasks queued before it, runs inline when called from
 * the queue itself, and hands a thrown exception to its caller. The worker thread takes its name,
 * nice value and Qos from construction. Delayed tasks follow an injected FakeClock, submitted()
 * counts each hand-over once, and destruction runs what is queued but drops delayed tasks that
 * have not yet fallen due.
 */
#include "platform/dispatch/SerialQueue.h"

#include "platform/thread/ThreadName.h"
#include "tests/platform/DelayedTaskCases.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quorvanta::platform {
namespace {

TEST(SerialQueue, KeepsEachProducersOrderAndRunsOneTaskAtATime) {
    constexpr int kProducers = 8;
    constexpr int kTasksEach = 2000;
    SerialQueue queue("quorvanta.test");
    std::atomic<int> inFlight{0};
    std::atomic<int> overlaps{0};
    // This needs no lock because tasks never overlap, which inFlight checks, and the final copy is
    // also taken by a task, inside sync.
    std::vector<std::pair<int, int>> seen;  // only touched by the queue's tasks
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i)
                queue.async([&, p, i] {
                    // fetch_add returns the count from before the add, so any value other than 0
                    // means another task was still running.
                    if (inFlight.fetch_add(1) != 0) overlaps.fetch_add(1);
                    seen.emplace_back(p, i);
                    inFlight.fetch_sub(1);
                });
        });
    for (auto& t : producers) t.join();
    const auto all = queue.sync([&] { return seen; });

    EXPECT_EQ(overlaps.load(), 0) << "two tasks ran at once";
    ASSERT_EQ(all.size(), std::size_t{kProducers * kTasksEach});
    // Only each producer's own order is checked; how the producers interleave is left free.
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : all) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
}

TEST(SerialQueue, SyncReturnsAfterEarlierTasks) {
    SerialQueue queue("quorvanta.test");
    std::latch gate(1);
    std::vector<int> values;
    queue.async([&] { gate.wait(); });  // holds the queue until the other tasks are queued
    for (int i = 0; i < 100; ++i) queue.async([&, i] { values.push_back(i); });
    // Whether the gate opens before or after sync queues its task, that task is behind the 100
    // pushes, so it must see all of them.
    std::thread opener([&] { gate.count_down(); });
    const auto count = queue.sync([&] { return values.size(); });
    opener.join();
    EXPECT_EQ(count, 100u);
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInline) {
    SerialQueue queue("quorvanta.test");
    // From sync, and from an async task: neither may wait for itself.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 42; }); }), 42);
    std::latch done(1);
    int inner = 0;
    queue.async([&] {
        // A nested sync inside an async task runs inline, and isCurrent is true there.
        inner = queue.sync([&] { return queue.isCurrent() ? 7 : -1; });
        done.count_down();
    });
    done.wait();
    EXPECT_EQ(inner, 7);
    // On the test's own thread isCurrent is false.
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncHandsTheTasksExceptionToTheCaller) {
    SerialQueue queue("quorvanta.test");
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("task failed"); }), std::runtime_error);
    // After a throwing task the queue still runs later tasks.
    EXPECT_EQ(queue.sync([] { return 1; }), 1) << "the queue must keep running";
}

TEST(SerialQueue, ThreadIsNamedAfterTheLabelAndNicedByQos) {
    struct Case {
        const char* label;
        Qos qos;
        const char* threadName;
        int niceOffset;
    };
    const Case cases[] = {
        {"quorvanta.search", Qos::userInitiated, "quorvanta.searc", 0},
        {"quorvanta.watch", Qos::utility, "quorvanta.watch", 5},
        {"quorvanta.audio", Qos::background, "quorvanta.audio", 10},
    };
    // errno is cleared first because getpriority can legitimately return -1, so only -1 together
    // with a set errno is a failure.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    ASSERT_FALSE(base == -1 && errno != 0);
    for (const auto& c : cases) {
        SerialQueue queue(c.label, c.qos);
        EXPECT_EQ(queue.label(), c.label);
        EXPECT_EQ(queue.sync([] { return currentThreadName(); }), c.threadName);
        // The queue's thread was started from this one, so it can always get nicer than it.
        EXPECT_EQ(queue.sync([] { return currentThreadNice(); }), std::min(base + c.niceOffset, 19)) << c.label;
        EXPECT_EQ(queue.sync([] { return currentQos(); }), c.qos) << c.label;
    }
}

TEST(SerialQueue, DelayedTasksFollowTheClock) {
    FakeClock clock;
    SerialQueue queue("quorvanta.test", Qos::standard, clock);
    // The second function advances the fake clock, then an empty sync waits for whatever the
    // advance put on the queue before the shared cases check what ran.
    test_cases::checkDelayedTasks([&](Clock::Duration delay, Task task) { queue.asyncAfter(delay, std::move(task)); },
                                  [&](Clock::Duration by) {
                                      clock.advance(by);
                                      queue.sync([] {});
                                  });
}

TEST(SerialQueue, CountsEveryTaskHandedToIt) {
    FakeClock clock;
    SerialQueue queue("quorvanta.test", Qos::standard, clock);
    EXPECT_EQ(queue.submitted(), 0u);
    queue.async([] {});
    queue.asyncAfter(std::chrono::seconds(1), [] {});
    // The count after async and asyncAfter is 2. The sync below adds a third. When the delayed
    // task falls due it adds nothing, so the 4 seen later comes from the second sync.
    EXPECT_EQ(queue.submitted(), 2u) << "a delayed task counts when it is handed over";
    queue.sync([] {});
    EXPECT_EQ(queue.submitted(), 3u);
    clock.advance(std::chrono::seconds(1));
    queue.sync([] {});
    EXPECT_EQ(queue.submitted(), 4u) << "and not again when it falls due";
}

TEST(SerialQueue, DestructionRunsQueuedTasksAndDropsFutureOnes) {
    FakeClock clock;
    std::atomic<int> ran{0};
    {
        SerialQueue queue("quorvanta.test", Qos::standard, clock);
        for (int i = 0; i < 50; ++i) queue.async([&] { ran.fetch_add(1); });
        queue.asyncAfter(std::chrono::seconds(1), [&] { ran.fetch_add(1000); });
    }
    // The destructor ran all 50 queued tasks, while the delayed task that adds 1000 never ran.
    EXPECT_EQ(ran.load(), 50);
    clock.advance(std::chrono::seconds(2));  // the timer finds its queue gone
    // Even once its time has passed, the delayed task stays dropped.
    EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace quorvanta::platform
