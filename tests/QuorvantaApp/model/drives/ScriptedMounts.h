// A mount source for a model that observes mounts: the mounts and unmounts a test tells.
#pragma once

#include "platform/dispatch/Executor.h"
#include "platform/volumes/MountSource.h"

#include <memory>
#include <string>
#include <utility>

namespace quorvanta::app::test {

// Mount events as the test tells them, delivered on the observer's executor (the main queue).
class ScriptedMounts final : public platform::MountSource {
public:
    std::unique_ptr<platform::MountObservation> observe(platform::Executor& target,
                                                        platform::MountEvents events) override {
        ++observed;
        target_ = &target;
        events_ = std::make_shared<platform::MountEvents>(std::move(events));
        alive_ = std::make_shared<bool>(true);
        return std::make_unique<Observation>(alive_);
    }
    void appear(const std::string& root) { deliver(root, true); }
    void go(const std::string& root) { deliver(root, false); }

    int observed = 0;

private:
    struct Observation final : platform::MountObservation {
        explicit Observation(std::shared_ptr<bool> alive) : alive(std::move(alive)) {}
        ~Observation() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    void deliver(const std::string& root, bool appeared) {
        if (!target_) return;
        target_->post([alive = alive_, events = events_, root, appeared] {
            if (*alive) (appeared ? events->appeared : events->gone)(root);
        });
    }

    platform::Executor* target_ = nullptr;
    std::shared_ptr<platform::MountEvents> events_;
    std::shared_ptr<bool> alive_;
};

}  // namespace quorvanta::app::test
