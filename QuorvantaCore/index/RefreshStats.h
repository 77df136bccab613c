// RefreshStats: the outcome of a refresh or reconcile of a volume index, also handed on by the
// volume watcher to its owner.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::core {

// An item of a folder: the folder's path and the item's name.
using FolderItem = std::pair<std::string, std::string>;

// A rename of an item, from one place to another.
struct ItemMove {
    FolderItem from;
    FolderItem to;

    friend bool operator==(const ItemMove&, const ItemMove&) = default;
};

struct RefreshStats {
    std::int64_t listed = 0;   // folders listed successfully
    std::int64_t added = 0;    // entries appended from listings (not those of new folders' scans)
    std::int64_t removed = 0;  // entries newly flagged deleted, subtrees of removed folders included
    std::int64_t updated = 0;  // size or time rewrites of children, and of listed folders' own times
    bool fullRescan = false;   // a recursive target was a root: only a full rescan can help
    bool rootMissing = false;  // a root is gone (or is no longer the mount it was): nothing changed
    // Items that came or went with nothing told of them (a refresh given what it was told), as
    // folder and name: left as they were, to be taken a moment later.
    std::vector<FolderItem> untold;
    // Renames told whose item was gone from the place they reached (renamed again, the events of
    // that still on their way): the item is left where it was (`from`), to go with the next
    // events that name it at `to`.
    std::vector<ItemMove> movedOn;

    friend bool operator==(const RefreshStats&, const RefreshStats&) = default;
};

}  // namespace quorvanta::core
