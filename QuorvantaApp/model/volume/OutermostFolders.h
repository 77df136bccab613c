// Which of the folders chosen for indexing a scan starts from. A scan enters every folder below its
// starting folder on the same mount and only records a folder where another mount begins, so a
// chosen folder inside another chosen folder of the same mount would be listed a second time, and
// each of its files would show twice. The volumes' scans, watchers, counts and configuration hash
// take the outermost folders only; the user's list of folders is kept as it was chosen, so that
// removing the outer folder later leaves the inner one indexed.
//
// Folders are compared where they lie: ".", "..", repeated and trailing "/" do not count, and on a
// local file system links are resolved, so a link to a chosen folder or to a folder inside one
// adds nothing. Of two folders that name the same place, the one written without a link is kept,
// else the earlier one. A folder that cannot be resolved (it is missing) is compared by its text.
// A folder on a network file system is never examined, since a hung share would hang the caller:
// its text alone counts. Kept folders keep their exact text and their order, so a list without
// overlaps comes back unchanged (and so does every configuration hash made from it).
//
// An index saved by a version that did not reduce its folders may list a folder twice: an inner
// root that the scan of an outer root entered as well. `listsFoldersTwice` finds that, so that
// such a snapshot is neither resumed nor shown as a catalog.
//
// Threads: any thread; `resolve` runs on the caller's.
#pragma once

#include "QuorvantaApp/model/volume/VolumeContext.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::core {
class VolumeIndex;
}

namespace quorvanta::app {

struct FolderLookup {
    // The mount table; none when it cannot be read: every folder then counts as on one mount.
    VolumeContext::MountTable mounts;
    // The absolute path with every link resolved; none when the folder cannot be resolved. Empty:
    // nothing is resolved. Never asked about a folder that the table puts on a network mount.
    std::function<std::optional<std::string>(const std::string& folder)> resolve;

    // The given table with realpath(3) as the resolver.
    static FolderLookup live(VolumeContext::MountTable mounts);
};

// The folders of `folders` that no other folder of the list already covers, in their order.
std::vector<std::string> outermostFolders(const std::vector<std::string>& folders, const FolderLookup& lookup);
// For each folder of `folders`, in order: the position of the kept folder that covers it, none
// for a kept folder.
std::vector<std::optional<std::size_t>> coveringFolders(const std::vector<std::string>& folders,
                                                        const FolderLookup& lookup);

// Whether one of the index's roots lies below another of its roots whose entries include that
// folder with entries of its own (the outer root's scan entered it). Only the text of the
// paths is looked at; indexes whose roots do not nest answer at once.
bool listsFoldersTwice(const core::VolumeIndex& index);

}  // namespace quorvanta::app
