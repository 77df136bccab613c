// A stand-in for the kernel's limit of inotify watches in the event-source tests: a fake of
// inotify_add_watch that refuses with ENOSPC while the test's room for watches is used up, and
// otherwise adds the watch and takes one place of the room. The test frees room as the kernel
// would when a watch goes, another program gives watches back or the limit is raised.
//
// Threads: the fake may be called from any thread; the room is an atomic. It must outlive the
// source that calls it.
#pragma once

#include "platform/events/InotifySource.h"

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>

namespace quorvanta::platform::test_support {

class WatchRoom {
public:
    explicit WatchRoom(int places) : places_(places) {}

    void set(int places) { places_.store(places); }

    InotifySource::AddWatch addWatch() {
        return [this](int fd, const char* path, std::uint32_t mask) {
            if (places_.load() <= 0) {
                errno = ENOSPC;
                return -1;
            }
            const int wd = inotify_add_watch(fd, path, mask);
            if (wd >= 0) places_.fetch_sub(1);
            return wd;
        };
    }

private:
    std::atomic<int> places_;
};

}  // namespace quorvanta::platform::test_support
