#include "platform/fs/ReadWholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace quorvanta::platform {

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused as no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) <= maxBytes)
        bytes = readOpenFile(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    return bytes;
}

std::optional<std::string> readOpenFile(int fd, std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - 1 ||
        size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::nullopt;
    // One byte more than the size asks: a read that fills it tells a file that grew.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != size) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

}  // namespace quorvanta::platform
