// The way back to the main queue for work that may end after the object that started it: a load
// on a worker, the thread that waits for a child program. The object makes the link and hands it
// to the work, which posts its result through it; the object cuts it when it goes. From then on a
// post through the link is dropped, and a task posted before but not yet run never runs, so late
// work touches neither the object nor the queue.
//
// A post goes to the queue under the link's own mutex, and the cut takes it too: once cut()
// returned, no thread is inside the queue's post through this link. The handover to the main
// thread is then the queue's own, ordered by locks the race detector sees.
//
// Threads: post is safe from any thread. Make the link, and cut it, on the main thread, the one
// that runs the queue's tasks; the queue must outlive the cut. A second cut does nothing.
#pragma once

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/MainQueue.h"

#include <memory>
#include <mutex>

namespace quorvanta::platform {

class MainQueueLink final : public std::enable_shared_from_this<MainQueueLink> {
public:
    static std::shared_ptr<MainQueueLink> make(MainQueue& main);

    MainQueueLink(const MainQueueLink&) = delete;
    MainQueueLink& operator=(const MainQueueLink&) = delete;

    // Queues `task` on the main queue unless the link is cut; it runs only if the link is still
    // whole then.
    void post(Task task);
    void cut();

private:
    explicit MainQueueLink(MainQueue& main) : main_(&main) {}
    bool whole();

    std::mutex mutex_;  // guards main_; a post reaches the queue under it
    MainQueue* main_;   // null once cut
};

}  // namespace quorvanta::platform
