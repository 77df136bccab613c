// The places no file action changes, as they are at the moment of an action: the home folder and
// its standard folders, the folders drives are mounted under, and every mount point of the mount
// table. An action reads them once (ProtectedPlaces::read) and judges each of its items against
// them, so moving many items to the Trash reads the mount table once, not once per item.
//
// The rules (isProtected in FileActions.h), the first that matches deciding, on the path
// standardised by text:
//   - "/", the empty path and relative paths;
//   - any top-level item, and everything in the system's trees (/usr, /etc, /boot, /proc, ...);
//   - /run and what lies in it, except inside a drive folder;
//   - a drive folder itself and what lies straight in one: /media, /media/USER, a drive mounted
//     straight at /media/NAME, /run/media/USER, /mnt/NAME;
//   - homes (/home/NAME and the user's home wherever it is) and their standard folders, in
//     English and as user-dirs.dirs names them;
//   - an item that is a mount point or holds one at any depth below it (a bind mount or an
//     automount point as well): moving or renaming it would carry a mounted drive along, and
//     emptying the Trash would then delete the drive's files.
// Everything else may be renamed or trashed, also the files and folders at the top of a mounted
// drive: those are the user's.
//
// Threads: a value; read it on any thread. Reading blocks on the file system for a moment.
#pragma once

#include "platform/volumes/ExternalDrives.h"
#include "platform/volumes/MountInfo.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::FileActions {

struct ProtectedPlaces {
    std::string home;                          // standardised; empty when there is none
    std::vector<std::string> userDirectories;  // standardised, from user-dirs.dirs
    std::vector<std::string> driveFolders;     // where drives are mounted (/media, /run/media, /mnt)
    // Every mount point of the mount table, sorted; none when the table could not be read, and
    // then every path counts as protected.
    std::optional<std::vector<std::string>> mountPoints;

    // The places now: the home folder and user-dirs.dirs of the environment, and the mount table
    // read from `mountTable`. `driveFolders` stands in for the system's list in tests.
    static ProtectedPlaces read(std::span<const std::string_view> driveFolders = platform::kExternalDriveFolders,
                                const std::filesystem::path& mountTable = platform::kProcMountInfo);

    // Whether a mount point is `path` itself or lies below it (`path` absolute and standardised).
    // True when the mount table is unknown.
    bool holdsMount(std::string_view path) const;
};

}  // namespace quorvanta::FileActions
