// The forced roots ("--root") checked before the model is made. A root must be a folder this
// process can open (a link to one counts): a missing or empty path, a file or a folder closed to
// this user cannot be indexed, so it becomes no volume, and the launch says so instead, one line
// each naming the root and the system's reason (as strerror words it). The entry decides what a
// launch with such roots does (Entry.h).
//
// Roots on a network mount are opened too: a stale mount can make the open wait, as the scan of
// that root would.
//
// Threads: any; the entry calls it on the main thread. The file system is the caller's.
#pragma once

#include "platform/fs/FileSystem.h"

#include <string>
#include <vector>

namespace quorvanta::app {

struct ForcedRoots {
    // The roots that can be indexed, in the given order.
    std::vector<std::string> usable;
    // "Quorvanta cannot index the folder /no/such: No such file or directory", one per root that
    // cannot, in the given order, in the interface language.
    std::vector<std::string> refusals;

    static ForcedRoots check(const std::vector<std::string>& roots,
                             platform::FileSystem& files = platform::realFileSystem());
};

}  // namespace quorvanta::app
