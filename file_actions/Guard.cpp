/*
 * Runs the guard both file actions call first, and gives renaming and trashing overloads that read
 * the protected places for a single call before passing them on.
 */
#include "file_actions/FileActions.h"
#include "file_actions/SystemFailure.h"

#include <cerrno>
#include <utility>

namespace quorvanta::FileActions {

std::string check(std::string_view path, Action action, const ProtectedPlaces& places, platform::FileSystem& fs) {
    // Without the mount table no folder can be cleared of holding a drive.
    if (!places.mountPoints) throw systemFailure(action, EIO);
    std::string checked = standardisedPath(realPath(path));
    // Protection is judged on the standardised text before the file system is asked about the
    // item.
    if (isProtected(checked, places, fs)) throw Failure::protected_(std::move(checked));
    platform::FileStatus status;
    if (const int error = fs.lstat(checked, status)) {
        // ENOTDIR also counts as missing, since a parent component that is no longer a folder
        // leaves nothing at the path.
        if (error == ENOENT || error == ENOTDIR) throw Failure::missing(std::move(checked));
        throw systemFailure(action, error);
    }
    return checked;
}

std::string changeName(std::string_view path, std::string_view newName, platform::FileSystem& fs) {
    return changeName(path, newName, ProtectedPlaces::read(), fs);
}

std::string moveToTrash(std::string_view path, platform::FileSystem& fs) {
    return moveToTrash(path, ProtectedPlaces::read(), fs);
}

}  // namespace quorvanta::FileActions
