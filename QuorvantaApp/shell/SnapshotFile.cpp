/*
 * Encodes the image to PNG in memory first, so a picture that cannot be encoded leaves the file
 * system untouched. It then writes the bytes to a new temporary file in the target's folder, syncs
 * it and renames it onto the path. Every failure after the temporary file exists closes and
 * unlinks it before returning its text.
 */
#include "QuorvantaApp/shell/SnapshotFile.h"

#include <QBuffer>
#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quorvanta::app {

namespace {

std::string failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

std::optional<std::string> writePng(const QImage& image, const std::string& path) {
    if (image.isNull()) return std::string("the picture is empty");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::string("the picture could not be encoded as PNG");

    const std::filesystem::path target(path);
    // A path such as "shots/" has no file name and is refused. A bare "shot.png" has no parent, so
    // it uses the current folder and gives the pattern "./.shot.png.XXXXXX".
    if (target.filename().empty()) return "no file name in " + path;
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // mkstemp replaces the six X's in place and creates the file exclusively. Using the target's
    // own folder keeps the rename on one file system.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failure("cannot create a file in " + folder.string(), errno);

    const auto abandon = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(temporary.data());
        return failure(what, error);
    };
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write " + path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // mkstemp creates the file with mode 0600, readable by its owner only. The mode is set before
    // the rename, so the picture never appears at the path with that narrower mode.
    if (::fchmod(fd, 0644) != 0) return abandon("cannot set the mode of " + path, errno);
    // The data must reach the disk before the rename makes the name point at it.
    if (::fsync(fd) != 0) return abandon("cannot write " + path, errno);
    // The descriptor is released whatever close returns, so only the file is removed here; going
    // through abandon would close it a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.data());
        return failure("cannot write " + path, error);
    }
    if (::rename(temporary.data(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.data());
        return failure("cannot put the picture at " + path, error);
    }
    return std::nullopt;
}

}  // namespace quorvanta::app
