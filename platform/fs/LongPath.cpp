#include "platform/fs/LongPath.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvanta::platform {
namespace {

// The folder that the last piece of a path lies in, opened, and where that piece starts: the
// current folder and the whole path for a path that one call takes.
class Anchor {
public:
    explicit Anchor(const char* path) : rest_(path) {
        const std::size_t length = std::strlen(path);
        if (length < PATH_MAX) return;
        std::size_t at = 0;
        while (length - at >= PATH_MAX) {
            // The longest piece that one call takes and that ends in "/", the "/" included.
            const std::size_t slash = std::string_view(path + at, PATH_MAX - 1).rfind('/');
            if (slash == std::string_view::npos) {
                fail(ENAMETOOLONG);
                return;
            }
            const std::string piece(path + at, slash + 1);
            const int next = openat(dir(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) {
                fail(errno);
                return;
            }
            closeOwn();
            fd_ = next;
            // The next piece starts at a name: a "/" there would make it absolute.
            for (at += slash + 1; path[at] == '/';) ++at;
        }
        // A path that ends in "/" names the last folder opened itself.
        rest_ = path[at] ? path + at : ".";
    }

    ~Anchor() { closeOwn(); }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;

    bool failed() const { return failed_; }
    int dir() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }
    const char* rest() const { return rest_; }

private:
    void fail(int error) {
        closeOwn();
        failed_ = true;
        errno = error;
    }

    void closeOwn() {
        if (fd_ < 0) return;
        const int error = errno;
        close(fd_);
        fd_ = -1;
        errno = error;
    }

    int fd_ = -1;
    const char* rest_;
    bool failed_ = false;
};

}  // namespace

int openAnyLength(const char* path, int flags, mode_t mode) {
    const Anchor anchor(path);
    if (anchor.failed()) return -1;
    return openat(anchor.dir(), anchor.rest(), flags, mode);
}

int statxAnyLength(const char* path, int flags, unsigned mask, struct statx* out) {
    const Anchor anchor(path);
    if (anchor.failed()) return -1;
    return statx(anchor.dir(), anchor.rest(), flags, mask, out);
}

}  // namespace quorvanta::platform
