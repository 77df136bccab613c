#include "quorvanta_cli/ScanModes.h"

#include "QuorvantaCore/text/Fold.h"
#include "platform/fs/LongPath.h"
#include "platform/fs/PathText.h"
#include "quorvanta_cli/Shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvanta::cli {
namespace {

// Room of the throwaway handle: nothing is kept, so half the capacity of a volume index.
constexpr std::uint32_t kBulkMaxEntries = 33'554'432;
constexpr std::uint64_t kBulkMaxNameBytes = 1'073'741'824;

// Reads one opened folder: counts its entries and queues its subfolders. Closes the folder.
void listFolder(DIR* dir, const std::string& folder, scan_stats& counts, std::vector<std::string>& pending,
                core::UnreadableFolders& unreadable) {
    const int fd = dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) {
                ++counts.errors;
                unreadable.add(folder, errno);
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const bool known = fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (known && S_ISDIR(st.st_mode)) {
            ++counts.dirs;
            pending.push_back(platform::joinPath(folder, entry->d_name));
        } else {
            ++counts.files;
            if (known && S_ISREG(st.st_mode)) counts.bytes += static_cast<std::uint64_t>(st.st_size);
        }
    }
    closedir(dir);
}

DIR* openFolder(const std::string& path, int extraFlags) {
    const int fd = platform::openAnyLength(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) close(fd);
    return dir;
}

}  // namespace

int scan_bulk(const std::string& path, std::int64_t threads, scan_stats& stats, core::UnreadableFolders& unreadable) {
    // The application's fold, so non-ASCII names cost what they cost when the application scans.
    fidx_set_fold(quorvanta_fold_hook);
    fidx* handle = fidx_new(kBulkMaxEntries, kBulkMaxNameBytes);
    fidx_set_unread_hook(handle, core::UnreadableFolders::hook, &unreadable);
    const int error = fidx_scan(handle, path.c_str(), engineThreads(threads), &stats) == 0 ? 0 : errno;
    fidx_free(handle);
    return error;
}

FtsTally ftsTally(int ftsInfo, int errorNumber, int level) {
    switch (ftsInfo) {
        case FTS_D:
            return level > FTS_ROOTLEVEL ? FtsTally::dir : FtsTally::nothing;
        case FTS_DP:
            // A folder fts could read but not enter (readable, not searchable) comes back once
            // more with the reason, its entries unlisted.
            if (errorNumber == 0) return FtsTally::nothing;
            return errorNumber == ENOENT ? FtsTally::enoent : FtsTally::error;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            if (level <= FTS_ROOTLEVEL) return FtsTally::cannotOpen;
            return errorNumber == ENOENT ? FtsTally::enoent : FtsTally::error;
        case FTS_F:
            return FtsTally::file;
        default:
            return FtsTally::other;
    }
}

int scan_fts(const std::string& path, scan_stats& stats, core::UnreadableFolders& unreadable) {
    std::string root = path;
    char* const roots[] = {root.data(), nullptr};
    // Without FTS_NOCHDIR: opened by its full path, a folder nested deeper than PATH_MAX could
    // not be read.
    FTS* walk = fts_open(roots, FTS_PHYSICAL, nullptr);
    if (!walk) return errno;
    scan_stats counts{};
    for (;;) {
        errno = 0;
        FTSENT* entry = fts_read(walk);
        if (!entry) {
            // The walk stopped early, unable to go back to a folder it had left (one moved away
            // meanwhile): what it had yet to walk counts as one error, told at the root.
            if (errno != 0) {
                ++counts.errors;
                unreadable.add(path, errno);
            }
            break;
        }
        switch (ftsTally(entry->fts_info, entry->fts_errno, entry->fts_level)) {
            case FtsTally::nothing:
                break;
            case FtsTally::dir:
                ++counts.dirs;
                break;
            case FtsTally::file:
                ++counts.files;
                counts.bytes += static_cast<std::uint64_t>(entry->fts_statp->st_size);
                break;
            case FtsTally::other:
                ++counts.other;
                break;
            case FtsTally::error:
                ++counts.errors;
                unreadable.add(std::string(entry->fts_path, entry->fts_pathlen), entry->fts_errno);
                break;
            case FtsTally::enoent:
                ++counts.enoent;
                break;
            case FtsTally::cannotOpen: {
                const int error = entry->fts_errno;
                fts_close(walk);
                return error != 0 ? error : EIO;
            }
        }
    }
    fts_close(walk);
    stats.files = counts.files;
    stats.dirs = counts.dirs;
    stats.other = counts.other;
    stats.errors = counts.errors;
    stats.enoent = counts.enoent;
    stats.bytes = counts.bytes;
    stats.nested = 0;
    return 0;
}

int scan_fm(const std::string& path, scan_stats& stats, core::UnreadableFolders& unreadable) {
    // The root is the folder the user named, so a link there is followed; below it, never.
    DIR* rootDir = openFolder(path, 0);
    if (!rootDir) return errno;
    scan_stats counts{};
    std::vector<std::string> pending;
    listFolder(rootDir, path, counts, pending, unreadable);
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        if (DIR* dir = openFolder(folder, O_NOFOLLOW)) {
            listFolder(dir, folder, counts, pending, unreadable);
        } else {
            ++counts.errors;
            unreadable.add(folder, errno);
        }
    }
    stats = counts;
    return 0;
}

}  // namespace quorvanta::cli
