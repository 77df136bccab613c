#include "platform/fs/ReadWholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quorvanta::platform {
namespace {

// The bytes of fd from its start to its end (positional reads, the descriptor's offset stays), in
// a buffer first sized for `expected` bytes and grown as the file turns out longer; none when a
// read fails or the file holds more than `limit` bytes.
std::optional<std::string> readToEnd(int fd, std::uint64_t expected, std::uint64_t limit) {
    if (limit > std::numeric_limits<std::size_t>::max() - 1 ||
        limit > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::nullopt;
    // One byte more than expected: a read that fills it tells a file that grew.
    std::string bytes(static_cast<std::size_t>(std::min(expected, limit)) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) return std::nullopt;
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, 2 * std::uint64_t(got))));
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused as no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) <= maxBytes)
        bytes = readToEnd(fd, static_cast<std::uint64_t>(st.st_size), maxBytes);
    ::close(fd);
    return bytes;
}

std::optional<std::string> readOpenFile(int fd, std::uint64_t size) {
    std::optional<std::string> bytes = readToEnd(fd, size, size);
    if (bytes && bytes->size() != size) return std::nullopt;
    return bytes;
}

}  // namespace quorvanta::platform
