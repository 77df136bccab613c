/*
 * Forwards tasks to the main queue while its pointer is set; cut clears the pointer under the same
 * mutex, and each queued task checks it again before it runs.
 */
#include "platform/dispatch/MainQueueLink.h"

#include <utility>

namespace quorvanta::platform {

std::shared_ptr<MainQueueLink> MainQueueLink::make(MainQueue& main) {
    return std::shared_ptr<MainQueueLink>(new MainQueueLink(main));
}

void MainQueueLink::post(Task task) {
    std::lock_guard lock(mutex_);
    if (!main_) return;
    // Capturing shared_from_this keeps the link alive until the task runs, so whole() can still be
    // asked.
    main_->post([link = shared_from_this(), task = std::move(task)] {
        if (link->whole()) task();
    });
}

void MainQueueLink::cut() {
    std::lock_guard lock(mutex_);
    main_ = nullptr;
}

bool MainQueueLink::whole() {
    std::lock_guard lock(mutex_);
    return main_ != nullptr;
}

}  // namespace quorvanta::platform
