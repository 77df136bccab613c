// The outcome of the file stat pass (VolumeIndex::statFilesInPlace): a file written in place
// changes no folder's modification time, so reconcile by folder time cannot see it; the pass
// reads each file's own metadata instead.
#pragma once

#include "QuorvantaCore/index/RefreshStats.h"

#include <cstdint>

namespace quorvanta::core {

struct FileStatStats {
    std::int64_t checked = 0;  // entries whose metadata was read
    std::int64_t skipped = 0;  // entries in folders the caller had just listed
    std::int64_t updated = 0;  // entries whose size or times were rewritten
    // The refresh of the folders holding entries that had vanished or become another kind of
    // object (of a folder's parent when the folder itself had); all zero when there were none.
    RefreshStats relisted;
    bool rootMissing = false;  // a root is not present: nothing was read or changed (or, found by
                               // the refresh above, nothing more)

    friend bool operator==(const FileStatStats&, const FileStatStats&) = default;
};

}  // namespace quorvanta::core
