#include "platform/fs/RenameNoReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvanta::platform {
namespace {

// The answers of a file system or kernel that cannot rename with RENAME_NOREPLACE at all.
// (ENOTSUP and EOPNOTSUPP are one value on Linux.)
bool flagRefused(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// The answers of link() where the item cannot get another hard link: the file system has none
// (EPERM, EOPNOTSUPP; ENOSYS from some FUSE file systems), or this item may have no more (EMLINK).
bool noHardLink(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

// The new name is taken by an empty placeholder first, exclusively, then the item is renamed onto
// it; see the header for what this leaves open.
int renameOntoPlaceholder(FileSystem& fs, const std::string& from, const std::string& to, bool folder) {
    if (folder) {
        if (const int error = fs.mkdir(to, 0700)) return error;
    } else {
        int fd = -1;
        if (const int error = fs.open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd)) return error;
        ::close(fd);
    }
    const auto removePlaceholder = [&] { return folder ? fs.rmdir(to) : fs.unlink(to); };
    FileStatus placeholder;
    if (const int error = fs.lstat(to, placeholder)) {
        removePlaceholder();
        return error;
    }
    const int error = fs.rename(from, to);
    if (error == 0) return 0;
    // Only the placeholder is taken away: an item that stands there by now is left alone.
    FileStatus now;
    if (fs.lstat(to, now) == 0 && now.sameItem(placeholder)) removePlaceholder();
    return error;
}

}  // namespace

int renameNoReplace(FileSystem& fs, const std::string& from, const std::string& to) {
    const int error = fs.renameNoReplace(from, to);
    if (!flagRefused(error)) return error;

    FileStatus item;
    if (const int statError = fs.lstat(from, item)) return statError;
    if (!item.isFolder()) {
        const int linkError = fs.link(from, to);
        if (linkError == 0) {
            if (const int unlinkError = fs.unlink(from)) {
                fs.unlink(to);
                return unlinkError;
            }
            return 0;
        }
        if (!noHardLink(linkError)) return linkError;
    }
    return renameOntoPlaceholder(fs, from, to, item.isFolder());
}

}  // namespace quorvanta::platform
