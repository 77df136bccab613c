// The DJ libraries the rename and Trash flows warn about, found once and kept for a minute: the
// libraries found by the last discovery are used while they were found kMaxAge ago or less; after
// that, the next request discovers again. shared() is the process's one cache, shared by every
// results table: the libraries of the user's home folder and of the drives mounted now, timed by
// the real clock. Tests make their own over a discovery and a clock they control.
//
// Threads: main thread. The discovery blocks the caller (it reads the library files).
#pragma once

#include "platform/time/Clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvanta::core {
class DJLibraries;
}

namespace quorvanta::app {

class DJCache {
public:
    using Discover = std::function<std::shared_ptr<const core::DJLibraries>()>;

    static constexpr std::chrono::seconds kMaxAge{60};

    DJCache(Discover discover, const platform::Clock& clock);

    static DJCache& shared();

    // The libraries, discovered again when the kept ones are older than kMaxAge (or there are none).
    std::shared_ptr<const core::DJLibraries> libraries();

private:
    Discover discover_;
    const platform::Clock& clock_;
    std::shared_ptr<const core::DJLibraries> kept_;
    std::optional<platform::Clock::TimePoint> builtAt_;
};

}  // namespace quorvanta::app
