// Folder trees nested deeper than PATH_MAX, built and read back through descriptors alone (mkdirat,
// openat, fstatat), never by a full path, so that they are made and walked independently of the
// code under test, which must reach them by their full paths.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quorvanta::test {

// A folder held open by its descriptor, with its full path (which may be too long for one system
// call). Moves, never copies; closes the descriptor when destroyed. Failures throw
// std::runtime_error naming the step and the system's reason.
class DeepFolder {
public:
    // Makes below the folder `base` (an ordinary path) a chain of `levels` folders whose names have
    // `nameBytes` bytes ("d00", "d01", … padded with "x"), and holds the last one.
    static DeepFolder chain(const std::string& base, int levels, int nameBytes);

    DeepFolder(DeepFolder&& other) noexcept;
    DeepFolder& operator=(DeepFolder&&) = delete;
    DeepFolder(const DeepFolder&) = delete;
    ~DeepFolder();

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

    // Makes the subfolder `name` (kept when it exists) and holds it.
    DeepFolder folder(std::string_view name) const;
    // Writes a file `name` with `bytes`.
    void file(std::string_view name, std::string_view bytes = {}) const;
    // Makes a symbolic link `name` to `target`.
    void link(std::string_view name, std::string_view target) const;

private:
    DeepFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

// Every entry below `root` (not `root` itself) as a full path ("<root>/a", "<root>/a/b"), a folder's
// with "/" after it; links are not followed. Walked from a descriptor of `root`.
std::set<std::string> walkByDescriptors(const std::string& root);

// Removes `path` and everything below it through descriptors, however deep; whatever cannot be
// removed stays. Links are removed, never followed.
void removeByDescriptors(const std::string& path);

}  // namespace quorvanta::test
