/*
 * Lists one open folder with getdents64 and examines each entry with statx, never following a
 * final link or triggering an automount, turning its mode, size, times and device into a record in
 * a batch. The helpers in the anonymous namespace convert one statx result into a kind, clamped
 * times, a device identity and entry metadata. statPath, statEntry and readFolder all go through
 * them, so a later comparison of the same object gives equal values. The open helpers refuse a
 * symbolic link where a folder should be, and deviceOf fixes the device against which readFolder
 * marks subfolders on another device.
 */
#include "QuorvantaCore/index_engine/FolderReader.h"

#include "QuorvantaCore/index_engine/EngineInternal.h"
#include "QuorvantaCore/index_engine/ScanRules.h"
#include "platform/diagnostics/Verbose.h"
#include "platform/fs/LongPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quorvanta::index_engine {
namespace {

// Birth time and mount id are asked for, but a file system may not supply them, so their bits in
// stx_mask are checked before use.
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_MNT_ID;

enum class Kind { Folder, File, Link, Other };

Kind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISLNK(mode)) return Kind::Link;
    return Kind::Other;
}

Kind kindOfDirent(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return Kind::Folder;
        case DT_REG:
            return Kind::File;
        case DT_LNK:
            return Kind::Link;
        default:
            return Kind::Other;
    }
}

// Example: -5 becomes 0 and 5000000000 becomes 0xFFFFFFFF, so times before 1970 or past the 32-bit
// range saturate instead of wrapping.
uint32_t clampSeconds(int64_t s) {
    if (s < 0) return 0;
    if (s > int64_t{0xFFFFFFFF}) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(s);
}

EntryTimes timesOfStatx(const struct statx& sx) {
    EntryTimes t;
    t.mtime = clampSeconds(sx.stx_mtime.tv_sec);
    // Birth time is read only when the kernel set STATX_BTIME in the result mask; otherwise the
    // stored creation time is 0.
    t.ctime = (sx.stx_mask & STATX_BTIME) ? clampSeconds(sx.stx_btime.tv_sec) : 0;
    return t;
}

DeviceId deviceOfStatx(const struct statx& sx) {
    DeviceId d;
    d.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    d.hasMountId = sx.stx_mask & STATX_MNT_ID;
    d.mountId = d.hasMountId ? sx.stx_mnt_id : 0;
    return d;
}

// A different device number always counts as another device. Mount ids are compared only when both
// sides have one, so a bind mount on the same device number is still told apart.
bool otherDevice(const DeviceId& root, const DeviceId& d) {
    return d.dev != root.dev || (root.hasMountId && d.hasMountId && d.mountId != root.mountId);
}

EntryMeta metaOfStatx(const struct statx& sx) {
    EntryMeta out;
    const Kind kind = kindOfMode(sx.stx_mode);
    out.kindFlags = kind == Kind::Folder ? uint8_t{FIDX_FOLDER}
                    : kind == Kind::Link ? uint8_t{FIDX_SYMLINK}
                                         : uint8_t{0};
    // Only regular files carry a size; folders, links and other objects record 0.
    out.size = kind == Kind::File ? sx.stx_size : 0;
    out.times = timesOfStatx(sx);
    return out;
}

}  // namespace

bool statPath(const char* path, EntryMeta& out) {
    struct statx sx;
    if (platform::statxAnyLength(path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0) return false;
    out = metaOfStatx(sx);
    return true;
}

bool statTimes(const char* path, EntryTimes& out) {
    EntryMeta meta;
    if (!statPath(path, meta)) return false;
    out = meta.times;
    return true;
}

bool statEntry(int dirfd, const char* name, EntryMeta& out) {
    struct statx sx;
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0) return false;
    out = metaOfStatx(sx);
    return true;
}

int openFolder(const char* path, bool follow) {
    const int fd = platform::openAnyLength(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0 && errno == ELOOP && !follow) errno = ENOTDIR;  // a link where a folder was: gone
    return fd;
}

int openSubfolder(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    // openat with O_NOFOLLOW reports a final link as ELOOP, which is rewritten here just as
    // openFolder does.
    if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
    return fd;
}

bool deviceOf(int fd, DeviceId& out) {
    struct statx sx;
    // AT_EMPTY_PATH with an empty name makes statx describe the descriptor itself rather than an
    // entry inside it.
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return false;
    out = deviceOfStatx(sx);
    return true;
}

void reportOpenFailure(const char* path, int error) {
    if (!platform::verbose()) return;
    // This is the GNU strerror_r, whose returned pointer (not necessarily `text`) is what gets
    // printed.
    char text[256];
    std::fprintf(stderr, "open %s: %s\n", path, strerror_r(error, text, sizeof text));
}

int readFolder(int fd, const ReadContext& ctx, uint8_t inherited, char* buffer, fidx_listing& batch, scan_stats& stats,
               int* problem) {
    resetBatch(batch);
    const uint8_t inheritedHidden = inherited & FIDX_HIDDEN;
    const uint8_t inheritedJunk = inherited & FIDX_JUNK;
    // An empty include list counts as no filter, the same as no list at all.
    const bool filtered = ctx.includeExts && !ctx.includeExts->empty();
    int statError = 0;  // of the first entry whose statx failed
    int readError = 0;
    for (;;) {
        // Each call fills at most kListingBufferBytes of records; a return of 0 marks the end of
        // the folder.
        const ssize_t got = getdents64(fd, buffer, kListingBufferBytes);
        if (got == 0) break;
        if (got < 0) {
            readError = errno;
            // ENOENT means the folder vanished while being read and is counted apart from other
            // errors. Records read before the failure stay in the batch.
            ++(readError == ENOENT ? stats.enoent : stats.errors);
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            // The offset advances by d_reclen before any skip, so every branch below stays in step
            // with the record layout.
            at += d->d_reclen;
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;

            struct statx sx;
            Kind kind;
            bool known = true;
            if (statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) == 0) {
                kind = kindOfMode(sx.stx_mode);
            } else if (errno == ENOENT) {
                continue;  // removed since the directory was read
            } else {
                // Other failures keep the entry, with its kind taken from d_type and size and
                // times 0. Only the first such error number is kept for `problem`.
                known = false;
                if (statError == 0) statError = errno;
                kind = kindOfDirent(d->d_type);
            }

            uint8_t flags = 0;
            uint64_t size = 0;
            if (kind == Kind::Folder) {
                flags = FIDX_FOLDER;
                // Only a folder whose statx succeeded can be marked as on another device; the scan
                // does not descend into folders carrying that flag.
                if (known && otherDevice(ctx.device, deviceOfStatx(sx))) flags |= FIDX_OTHER_DEVICE;
                ++stats.dirs;
            } else {
                // The include-only filter applies to everything except folders, so folders are
                // always recorded and can still be walked.
                if (filtered && !includedByExtension(name, *ctx.includeExts)) continue;
                if (kind == Kind::File) {
                    size = known ? sx.stx_size : 0;
                    ++stats.files;
                    stats.bytes += size;
                } else {
                    if (kind == Kind::Link) flags = FIDX_SYMLINK;
                    ++stats.other;
                }
            }
            // A dot name is hidden in its own right; otherwise it inherits the parent's hidden
            // bit, so everything below a hidden folder stays hidden.
            flags |= name[0] == '.' ? uint8_t{FIDX_HIDDEN} : inheritedHidden;
            if (inheritedJunk || isJunkName(name, kind == Kind::Folder)) flags |= FIDX_JUNK;
            const EntryTimes times = known ? timesOfStatx(sx) : EntryTimes{};
            addRecord(batch, name.data(), name.size(), size, times.mtime, times.ctime, flags);
        }
    }
    // However many statx calls failed, at most one error is counted per folder.
    if (statError != 0) ++stats.errors;
    // `problem` prefers a reading error other than ENOENT, and otherwise takes the first statx
    // error. A folder that vanished but whose entries were all examined gives 0.
    if (problem) *problem = readError != 0 && readError != ENOENT ? readError : statError;
    if (readError == 0) return 0;
    errno = readError;
    return -1;
}

}  // namespace quorvanta::index_engine
