/*
 * Builds and reads folder trees deeper than PATH_MAX using only calls relative to an open
 * descriptor, so no system call ever gets a long path. DeepFolder::chain opens an ordinary base
 * path and then steps down through folder(), which makes and opens one level at a time. walk and
 * emptyFolder recurse the same way, each level opening its child from the parent's descriptor. A
 * failed step throws, except during removal, where whatever cannot be removed is left in place.
 */
#include "tests/support/DeepTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorvanta::test {
namespace {

// The system's reason is read from errno when the exception is built, so this is called straight
// after the failing call.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

std::string joined(const std::string& folder, std::string_view name) {
    // "/r" with "a" gives "/r/a", "/r/" with "a" gives "/r/a", and "" with "a" gives "/a".
    return folder + (folder.empty() || folder.back() != '/' ? "/" : "") + std::string(name);
}

// Opens the folder `name` in `dir` for reading, a link refused.
int openIn(int dir, const std::string& name) {
    // O_NOFOLLOW makes a link fail to open, so links are never entered; O_DIRECTORY makes anything
    // but a folder fail.
    return openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void walk(int dir, const std::string& path, std::set<std::string>& out) {
    // On success fdopendir owns `dir` and closedir closes it; on failure the descriptor is still
    // ours to close.
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        fail("fdopendir " + path);
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW records a link to a folder as a plain entry, not a folder.
        if (fstatat(dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("fstatat " + name);
        const std::string child = joined(path, name);
        if (!S_ISDIR(st.st_mode)) {
            out.insert(child);
            continue;
        }
        out.insert(child + "/");
        // Opened relative to the listing, so depth never lengthens a path; one descriptor stays
        // open for each level of recursion.
        const int sub = openIn(dirfd(listing), name);
        if (sub < 0) fail("openat " + name);
        walk(sub, child, out);
    }
    closedir(listing);
}

// Empties the open folder `dir` (closed here).
void emptyFolder(int dir) {
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Flags 0 removes files and links. Only EISDIR or EPERM (a folder) leads to descending;
        // any other failure leaves the entry.
        if (unlinkat(dirfd(listing), name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
        const int sub = openIn(dirfd(listing), name);
        if (sub >= 0) emptyFolder(sub);
        // Removes the folder once emptied; if it is not empty, it stays.
        unlinkat(dirfd(listing), name.c_str(), AT_REMOVEDIR);
    }
    closedir(listing);
}

}  // namespace

DeepFolder DeepFolder::chain(const std::string& base, int levels, int nameBytes) {
    int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail("open " + base);
    DeepFolder at(dir, base);
    for (int level = 0; level < levels; ++level) {
        // Level 3 gives to_string(103) = "103", then "03", then "d03"; resize pads with 'x' up to
        // nameBytes or cuts the name short.
        std::string name = "d" + std::to_string(100 + level).substr(1);
        name.resize(static_cast<std::size_t>(nameBytes), 'x');
        DeepFolder next = at.folder(name);
        // `at` takes the new level, and `next` takes the old one and closes it at the end of the
        // step, so only one descriptor is open at a time.
        std::swap(at.fd_, next.fd_);
        std::swap(at.path_, next.path_);
    }
    return at;
}

// The moved-from object gets -1, so its destructor closes nothing.
DeepFolder::DeepFolder(DeepFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

DeepFolder::~DeepFolder() {
    if (fd_ >= 0) close(fd_);
}

DeepFolder DeepFolder::folder(std::string_view name) const {
    const std::string n(name);
    // EEXIST keeps an existing folder; openIn then fails if the name is a file or a link.
    if (mkdirat(fd_, n.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdirat " + n);
    const int sub = openIn(fd_, n);
    if (sub < 0) fail("openat " + n);
    return DeepFolder(sub, joined(path_, name));
}

void DeepFolder::file(std::string_view name, std::string_view bytes) const {
    const std::string n(name);
    const int fd = openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("create " + n);
    // A single write; a short write counts as a failure.
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) fail("write " + n);
}

void DeepFolder::link(std::string_view name, std::string_view target) const {
    if (symlinkat(std::string(target).c_str(), fd_, std::string(name).c_str()) != 0) fail("symlinkat");
}

std::set<std::string> walkByDescriptors(const std::string& root) {
    std::set<std::string> out;
    const int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) fail("open " + root);
    walk(dir, root, out);
    return out;
}

void removeByDescriptors(const std::string& path) {
    // A file or link goes with unlink; otherwise the path is opened as a folder (not through a
    // link), and a path that cannot be opened is left as it is.
    if (unlink(path.c_str()) == 0) return;
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    emptyFolder(dir);
    rmdir(path.c_str());
}

}  // namespace quorvanta::test
