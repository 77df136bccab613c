/*
 * Puts the kernel's file calls behind the FileSystem interface. Each RealFileSystem method first
 * refuses a path holding a NUL byte with EINVAL, then makes one system call and returns 0 or the
 * errno it left. Both stat calls share statItem, which fills a FileStatus from statx, and
 * FileStatus then compares two results for identity and for mount. Mount questions go to the
 * volumes layer, realFileSystem hands out one shared instance, and errnoText turns the returned
 * codes into text.
 */
#include "platform/fs/FileSystem.h"

#include "platform/volumes/MountOfPath.h"
#include "platform/volumes/MountPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quorvanta::platform {
namespace {

// A path with a NUL byte inside cannot be handed to the kernel as the same path.
bool passable(const std::string& path) { return path.find('\0') == std::string::npos; }

// errno is read at once, before any other call can change it, so a non-zero rc gives the errno of
// that very call.
int callResult(int rc) { return rc == 0 ? 0 : errno; }

int statItem(const std::string& path, int flags, FileStatus& out) {
    if (!passable(path)) return EINVAL;
    struct statx sx {};
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;
    // AT_NO_AUTOMOUNT keeps a stat of an automount point from mounting it.
    if (statx(AT_FDCWD, path.c_str(), flags | AT_NO_AUTOMOUNT, mask, &sx) != 0) return errno;
    out.mode = sx.stx_mode;
    out.owner = sx.stx_uid;
    out.devMajor = sx.stx_dev_major;
    out.devMinor = sx.stx_dev_minor;
    out.inode = sx.stx_ino;
    // Cleared first, so a reused FileStatus never keeps an earlier mount id; it is set only when
    // the kernel reports the field as filled.
    out.mountID.reset();
    if (sx.stx_mask & STATX_MNT_ID) out.mountID = sx.stx_mnt_id;
    return 0;
}

}  // namespace

bool FileStatus::isFolder() const { return S_ISDIR(mode); }
bool FileStatus::isSymlink() const { return S_ISLNK(mode); }

bool FileStatus::sameItem(const FileStatus& other) const {
    return inode == other.inode && devMajor == other.devMajor && devMinor == other.devMinor;
}

bool FileStatus::sameMount(const FileStatus& other) const {
    if (devMajor != other.devMajor || devMinor != other.devMinor) return false;
    // An unknown mount id on either side leaves the device match to decide.
    return !mountID || !other.mountID || *mountID == *other.mountID;
}

int RealFileSystem::lstat(const std::string& path, FileStatus& out) { return statItem(path, AT_SYMLINK_NOFOLLOW, out); }

int RealFileSystem::stat(const std::string& path, FileStatus& out) { return statItem(path, 0, out); }

int RealFileSystem::rename(const std::string& from, const std::string& to) {
    if (!passable(from) || !passable(to)) return EINVAL;
    return callResult(::rename(from.c_str(), to.c_str()));
}

int RealFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (!passable(from) || !passable(to)) return EINVAL;
    return callResult(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

int RealFileSystem::link(const std::string& existing, const std::string& newPath) {
    if (!passable(existing) || !passable(newPath)) return EINVAL;
    return callResult(::link(existing.c_str(), newPath.c_str()));
}

int RealFileSystem::unlink(const std::string& path) {
    if (!passable(path)) return EINVAL;
    return callResult(::unlink(path.c_str()));
}

int RealFileSystem::mkdir(const std::string& path, mode_t mode) {
    if (!passable(path)) return EINVAL;
    return callResult(::mkdir(path.c_str(), mode));
}

int RealFileSystem::rmdir(const std::string& path) {
    if (!passable(path)) return EINVAL;
    return callResult(::rmdir(path.c_str()));
}

int RealFileSystem::open(const std::string& path, int flags, mode_t mode, int& fd) {
    if (!passable(path)) return EINVAL;
    // O_CLOEXEC is always added; on failure `fd` is left as it was.
    const int opened = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (opened < 0) return errno;
    fd = opened;
    return 0;
}

int RealFileSystem::listFolder(const std::string& path, std::vector<std::string>& names) {
    if (!passable(path)) return EINVAL;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    // Cleared only once opendir succeeds, so a folder that cannot be opened leaves `names` as it
    // was, while a readdir error returns with the names read so far.
    names.clear();
    int error = 0;
    for (;;) {
        // readdir gives null both at the end and on error; errno reset to zero beforehand tells
        // the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return error;
}

bool RealFileSystem::isMountPoint(const std::string& path) { return platform::isMountPoint(path); }

std::optional<std::string> RealFileSystem::mountPointOf(const std::string& folder) {
    const auto mounts = readMountInfo();
    if (!mounts) return std::nullopt;
    const auto mount = mountOfPath(folder, *mounts);
    if (!mount) return std::nullopt;
    return mount->mountPoint;
}

FileSystem& realFileSystem() {
    // Built on first use; the initialisation of a local static is thread-safe.
    static RealFileSystem real;
    return real;
}

std::string errnoText(int error) {
    // strerrordesc_np gives null for a number it has no text for, which then reads as, say,
    // "Unknown error 4242".
    if (const char* text = ::strerrordesc_np(error)) return text;
    return "Unknown error " + std::to_string(error);
}

}  // namespace quorvanta::platform
