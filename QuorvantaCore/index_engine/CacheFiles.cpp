// Cache files and user exports: the path rules, whole-file atomic writes, removal, and read-only
// mappings of file ranges (the snapshot's permutations).
#include "QuorvantaCore/index_engine/CacheFiles.h"

#include "QuorvantaCore/index_engine/EngineInternal.h"
#include "platform/fs/FilePages.h"
#include "platform/fs/PathText.h"
#include "platform/volumes/ExternalDrives.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quorvanta::index_engine {
namespace {

// Paths longer than this many bytes are refused with ENAMETOOLONG before any system call is made.
constexpr size_t kMaxPathBytes = 1015;

// Compares only the last suffix.size() bytes; with anyCase, "a.CSV" matches ".csv", and without it
// only the exact bytes do.
bool endsWith(std::string_view path, std::string_view suffix, bool anyCase) {
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    return anyCase ? strncasecmp(tail.data(), suffix.data(), suffix.size()) == 0 : tail == suffix;
}

// For the two cache rules, the size bound refuses a bare ".idx" with no name before the dot;
// removableCache leaves out ".ord", so those files can be written but not removed here.
bool suffixAllowed(std::string_view path, PathRule rule) {
    switch (rule) {
        case PathRule::cache:
            return path.size() >= 5 &&
                   (endsWith(path, ".idx", false) || endsWith(path, ".ord", false) || endsWith(path, ".aud", false));
        case PathRule::removableCache:
            return path.size() >= 5 && (endsWith(path, ".idx", false) || endsWith(path, ".aud", false));
        case PathRule::userExport:
            return path.size() >= 6 && (endsWith(path, ".csv", true) || endsWith(path, ".tsv", true) ||
                                        endsWith(path, ".m3u", true) || endsWith(path, ".m3u8", true));
    }
    // Reached only for a value outside the enum.
    return false;
}

// The pages of a file range: from the page holding `offset`, `length` bytes past `offset`.
struct PageSpan {
    uint64_t start;
    uint64_t length;
};

// Widens the range down to its page boundary: with 4096-byte pages, offset 5000 and length 100
// give start 4096 and length 1004. It refuses a zero length, a sum that wraps, and a span too
// large for size_t.
std::optional<PageSpan> pageSpan(uint64_t offset, uint64_t length) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t start = offset / page * page;
    const uint64_t total = length + (offset - start);
    if (length == 0 || total < length || total > SIZE_MAX) return std::nullopt;
    return PageSpan{start, total};
}

// Returns -3 when the path is refused, without touching the file; -1 with errno from the atomic
// writer; 0 on success.
int writeWhole(const char* path, const void* bytes, uint64_t length, PathRule rule, mode_t mode) {
    if (!pathAllowed(path, rule, platform::kExternalDriveFolders)) return -3;
    const auto error =
        platform::writeFileAtomically(path, std::string_view(static_cast<const char*>(bytes), length), mode);
    if (!error) return 0;
    errno = error.value();
    return -1;
}

}  // namespace

// Checks run cheapest first: null, length, suffix, then the folder on disk. Only the parent folder
// is examined, never the file itself.
PathVerdict pathVerdict(const char* path, PathRule rule, std::span<const std::string_view> externalFolders) {
    if (!path) return PathVerdict::suffix;
    const std::string_view text(path);
    if (text.size() > kMaxPathBytes) {
        errno = ENAMETOOLONG;
        return PathVerdict::system;
    }
    if (!suffixAllowed(text, rule)) return PathVerdict::suffix;
    std::string folder = platform::parentPath(text);
    if (folder.empty()) folder = ".";  // a bare name lies in the working folder
    char resolved[PATH_MAX];
    // Resolving symbolic links here means a folder reached through a link is judged by where it
    // leads; on failure, errno is left as realpath set it.
    if (!realpath(folder.c_str(), resolved)) return PathVerdict::system;
    struct stat st {};
    if (stat(resolved, &st) != 0) return PathVerdict::system;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return PathVerdict::system;
    }
    // The resolved path is compared, so an external drive cannot be reached by spelling its path
    // differently.
    for (std::string_view external : externalFolders)
        if (platform::isSameOrUnder(resolved, external)) return PathVerdict::externalDrive;
    return PathVerdict::allowed;
}

bool pathAllowed(const char* path, PathRule rule, std::span<const std::string_view> externalFolders) {
    return pathVerdict(path, rule, externalFolders) == PathVerdict::allowed;
}

bool path_ok(const char* path) { return pathAllowed(path, PathRule::cache, platform::kExternalDriveFolders); }

// Turns the writer's error code into the engine's convention: 0, or -1 with errno.
int put(platform::AtomicFile& file, const void* bytes, uint64_t len, uint64_t offset) {
    const auto error = file.writeAt(offset, std::string_view(static_cast<const char*>(bytes), len));
    if (!error) return 0;
    errno = error.value();
    return -1;
}

}  // namespace quorvanta::index_engine

using namespace quorvanta::index_engine;

// Cache files are readable by the owner only, while exports (0644) are readable by others.
int fidx_write_file(const char* path, const void* bytes, uint64_t length) {
    return writeWhole(path, bytes, length, PathRule::cache, 0600);
}

int fidx_export_file(const char* path, const void* bytes, uint64_t length) {
    return writeWhole(path, bytes, length, PathRule::userExport, 0644);
}

// Follows the same -3/-1/0 convention as the writers, with errno set by unlink on -1.
int fidx_remove_cache(const char* path) {
    if (!pathAllowed(path, PathRule::removableCache, quorvanta::platform::kExternalDriveFolders)) return -3;
    return unlink(path) == 0 ? 0 : -1;
}

void* fidx_map_ro(const char* path, uint64_t offset, uint64_t length) {
    const auto span = pageSpan(offset, length);
    // The second test refuses a range whose end would pass UINT64_MAX.
    if (!span || offset > UINT64_MAX - length) return nullptr;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const void* base = quorvanta::platform::mapPopulatedOrRead(fd, span->start, span->length);
    close(fd);
    if (!base) return nullptr;
    // The caller gets the byte at `offset`, not the page start: offset 5000 returns the mapping's
    // base plus 904.
    return const_cast<char*>(static_cast<const char*>(base)) + (offset - span->start);
}

// The caller passes the pointer and length it gave fidx_map_ro. Since the pointer keeps the
// offset's place within its page, pageSpan rebuilds the same span: base plus 904 with length 100
// unmaps 1004 bytes from the base.
void fidx_unmap(void* p, uint64_t length) {
    if (!p) return;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto span = pageSpan(address, length);
    if (span) munmap(reinterpret_cast<void*>(address / page * page), span->length);
}
