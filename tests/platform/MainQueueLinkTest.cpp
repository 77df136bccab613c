// The link back to the main queue: posts through it run on the main queue until it is cut; after
// the cut nothing posted through it runs, and the queue may go while other threads still post.
#include "platform/dispatch/MainQueueLink.h"
#include "platform/dispatch/ManualMainQueue.h"

#include "tests/support/PollFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::platform {
namespace {

TEST(MainQueueLink, PostsRunOnTheMainQueueUntilTheCutAndNoneAfterIt) {
    FakeClock clock;
    ManualMainQueue main(clock);
    const auto link = MainQueueLink::make(main);
    std::vector<std::string> ran;

    std::thread([&] {
        link->post([&] { ran.push_back("before"); });
        link->post([&] { ran.push_back("before, second"); });
    }).join();
    EXPECT_TRUE(ran.empty()) << "a post ran before the main queue was drained";
    main.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"before", "before, second"}));

    link->post([&] { ran.push_back("queued, then cut"); });
    link->cut();
    link->post([&] { ran.push_back("after the cut"); });
    link->cut();
    main.drain();
    EXPECT_EQ(ran.size(), 2u) << "ran after the cut: " << ran.back();
}

// Threads post through the link, then keep posting while the main thread cuts it and destroys
// the queue: what they posted before runs while the link is whole; once it is cut, nothing posted
// through it runs, and a post that reached the queue after the cut would use the destroyed queue
// (the sanitizers report it).
TEST(MainQueueLink, TheQueueMayGoOnceCutWhileOtherThreadsStillPost) {
    FakeClock clock;
    auto main = std::make_unique<ManualMainQueue>(clock);
    const auto link = MainQueueLink::make(*main);
    constexpr int kThreads = 4;
    constexpr int kPosts = 100;
    int ran = 0;  // main thread only
    std::latch firstPosts(kThreads);
    std::atomic<bool> keepPosting{false};
    std::atomic<bool> queueGone{false};
    std::atomic<int> postedMeanwhile{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) link->post([&] { ran += 1; });
            firstPosts.count_down();
            keepPosting.wait(false);
            while (!queueGone.load()) {
                link->post([&] { ran += 1; });
                postedMeanwhile += 1;
            }
            for (int i = 0; i < kPosts; ++i) link->post([&] { ran += 1; });
        });
    firstPosts.wait();
    main->drain();
    EXPECT_EQ(ran, kThreads * kPosts);

    keepPosting = true;
    keepPosting.notify_all();
    ASSERT_TRUE(quorvanta::test::pollFor([&] { return postedMeanwhile.load() >= kThreads * kPosts; }));
    link->cut();
    main->drain();
    main.reset();
    queueGone = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ran, kThreads * kPosts) << "tasks posted through the link ran after it was cut";
}

}  // namespace
}  // namespace quorvanta::platform
