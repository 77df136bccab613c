/*
 * Checks and writes an index's cache files, leaving the rules and the I/O to the engine.
 * pathVerdict and pathAllowed decide where a cache file may go, and fidx_write_file and
 * fidx_remove_cache do the work. errno, read right after each call, becomes the reported error.
 * Every entry point first rejects a path holding a NUL byte, because its C string would end early
 * and name another file.
 */
#include "QuorvantaCore/index/CatalogFiles.h"

#include "QuorvantaCore/index/VolumeIndex.h"
#include "QuorvantaCore/index_engine/CacheFiles.h"
#include "QuorvantaCore/index_engine/fidx.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvanta::core {
namespace {

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The refusal of a cache file on an external drive, in the user's language when it is told.
class ExternalDriveCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quorvanta.cache-place"; }
    std::string message(int) const override {
        return tr("index files are never kept on external drives (/media, /run/media, /mnt)");
    }
};

// std::error_code compares categories by address, so every external-drive refusal shares this one
// instance.
const ExternalDriveCategory externalDriveCategory;

}  // namespace

std::error_code cachePathRefusal(const std::string& path, std::span<const std::string_view> externalFolders) {
    if (hasNul(path)) return std::make_error_code(std::errc::invalid_argument);
    // Cleared so that a system verdict that set no errno reports EIO rather than a stale value.
    errno = 0;
    switch (index_engine::pathVerdict(path.c_str(), index_engine::PathRule::cache, externalFolders)) {
        case index_engine::PathVerdict::system:
            return {errno != 0 ? errno : EIO, std::generic_category()};
        case index_engine::PathVerdict::externalDrive:
            return {1, externalDriveCategory};
        // This catches the suffix verdict, and also the allowed verdict when the path would in
        // fact be accepted; both give EINVAL.
        default:
            return std::make_error_code(std::errc::invalid_argument);
    }
}

std::string audioPath(std::string_view forSnapshot) {
    constexpr std::string_view idx = ".idx";
    // For example, "vol.idx" gives "vol.aud" and "vol" gives "vol.aud"; the match is
    // case-sensitive, so "vol.IDX" gives "vol.IDX.aud".
    if (forSnapshot.ends_with(idx)) return std::string(forSnapshot.substr(0, forSnapshot.size() - idx.size())) + ".aud";
    return std::string(forSnapshot) + ".aud";
}

bool writeCache(std::string_view data, const std::string& path, std::error_code& failure,
                std::span<const std::string_view> externalFolders) {
    failure.clear();
    // The NUL check runs first, so a path with a NUL never reaches the C-string check; the reason
    // for a refusal is then worked out again by cachePathRefusal.
    if (hasNul(path) || !index_engine::pathAllowed(path.c_str(), index_engine::PathRule::cache, externalFolders)) {
        failure = cachePathRefusal(path, externalFolders);
        return false;
    }
    errno = 0;
    if (fidx_write_file(path.c_str(), data.data(), data.size()) == 0) return true;
    // A failed write that left errno at 0 is reported as EIO.
    failure = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return false;
}

bool writeCache(std::string_view data, const std::string& path, std::span<const std::string_view> externalFolders) {
    // This overload throws the reason away and keeps only the yes or no.
    std::error_code ignored;
    return writeCache(data, path, ignored, externalFolders);
}

std::optional<std::string> unreadableSnapshotReason(const std::string& snapshotPath) {
    if (hasNul(snapshotPath)) return platform::errnoText(EINVAL);
    const int fd = open(snapshotPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist gives no reason; any other failure to open gives the system's
        // wording.
        if (errno == ENOENT) return std::nullopt;
        return platform::errnoText(errno);
    }
    struct stat st {};
    // A folder opens read-only without error, so fstat is what tells it apart; if fstat fails, the
    // file counts as no folder.
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    if (folder) return platform::errnoText(EISDIR);
    // The file opens and is no folder, so peekHeader decides whether the header or the entries are
    // to blame.
    if (!VolumeIndex::peekHeader(snapshotPath)) return tr("its header is damaged or of another version");
    return tr("its entries are damaged");
}

bool forgetCatalog(const std::string& snapshotPath) {
    if (hasNul(snapshotPath)) return false;
    // The side file's result is ignored, since a snapshot may have no side file.
    const bool removed = fidx_remove_cache(snapshotPath.c_str()) == 0;
    (void)fidx_remove_cache(audioPath(snapshotPath).c_str());
    return removed;
}

}  // namespace quorvanta::core
