/*
 * Hands out the DJ libraries, discovering them again only when the kept result is older than
 * kMaxAge.
 */
#include "QuorvantaApp/ResultsTable/DJCache.h"

#include "QuorvantaCore/dj/DJLibraries.h"
#include "platform/fs/XdgDirs.h"

#include <utility>

namespace quorvanta::app {

DJCache::DJCache(Discover discover, const platform::Clock& clock) : discover_(std::move(discover)), clock_(clock) {}

DJCache& DJCache::shared() {
    static DJCache cache(
        [] {
            return std::shared_ptr<const core::DJLibraries>(
                core::DJLibraries::discover(platform::homeDir().string(), std::nullopt));
        },
        platform::realClock());
    return cache;
}

std::shared_ptr<const core::DJLibraries> DJCache::libraries() {
    const auto now = clock_.now();
    // Found at 10 s, a call at 70 s reuses the result and one at 71 s discovers again; a null
    // discovery is never reused.
    if (kept_ && builtAt_ && now - *builtAt_ <= kMaxAge) return kept_;
    kept_ = discover_();
    builtAt_ = now;
    return kept_;
}

}  // namespace quorvanta::app
