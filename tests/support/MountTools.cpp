/*
 * Wraps the system calls and programs that mount tests need, reporting each refusal as a text (""
 * on success) instead of failing. mountPrivateTmpfs first tries a plain private mount namespace
 * and falls back to a user namespace that also owns a mount namespace. makeExt4Image and
 * makeExfatImage share makeImage, which finds the mkfs program, creates a zero-filled image of a
 * fixed size and runs the program on it through runQuietly. mountExfatFuse makes the caller the
 * subreaper of the FUSE daemon, and unmountFuse relies on that to wait until it ends.
 */
#include "tests/support/MountTools.h"

#include "tests/support/PollFor.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// The current environment, passed to each spawned program.
extern char** environ;

namespace quorvanta::test {

namespace fs = std::filesystem;

std::string findSystemProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
        if (access((fs::path(folder) / name).c_str(), X_OK) == 0) return (fs::path(folder) / name).string();
    return {};
}

int runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const strings; `args` stays alive until the child has been spawned.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's stdout and stderr go to /dev/null; this process's own are untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string enterPrivateMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Making every mount private stops mounts made later from spreading to the namespace this one
    // was copied from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    return {};
}

namespace {

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// Enters a user namespace of its own, mapping the caller's user and group to root there, and a
// mount namespace owned by it. "" on success, else why not.
std::string enterUserAndMountNamespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno);
    // The kernel requires an unprivileged process to deny setgroups before writing gid_map. "0
    // <uid> 1" maps one id: root inside is the caller outside.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("mapping the user into its namespace: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    return {};
}

}  // namespace

std::string mountPrivateTmpfs(const std::string& dir, const std::string& size) {
    // The fallback runs only when the plain namespace is refused; if both are refused, both
    // reasons are returned, joined by "; ".
    if (const std::string refused = enterPrivateMountNamespace(); !refused.empty())
        if (const std::string alsoRefused = enterUserAndMountNamespace(); !alsoRefused.empty())
            return refused + "; " + alsoRefused;
    const std::string options = "size=" + size + ",mode=0700";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("mounting a tmpfs: ") + std::strerror(errno);
    return {};
}

bool fillFileSystem(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string chunk(64 * 1024, '\0');
    ssize_t written = 0;
    while ((written = write(fd, chunk.data(), chunk.size())) > 0) {}
    // Only ENOSPC counts as full; a write returning 0 or another error gives false.
    const bool full = written < 0 && errno == ENOSPC;
    close(fd);
    return full;
}

long punchZeroPages(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::string zeros(page, '\0');
    std::string bytes(page, '\0');
    long punched = 0;
    for (off_t at = 0;; at += static_cast<off_t>(page)) {
        const ssize_t got = pread(fd, bytes.data(), page, at);
        // A read error marks the result -1, and the loop then stops as it would at end of file.
        if (got < 0) punched = -1;
        if (got <= 0) break;
        // A short last page is never punched: with 4096-byte pages and a 10000-byte file, the page
        // at 8192 reads 1808 bytes and is skipped.
        if (static_cast<std::size_t>(got) < page || bytes != zeros) continue;
        // KEEP_SIZE leaves the file's length alone; a file system without holes fails here and the
        // result is -1, even after earlier pages were punched.
        if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(page)) != 0) {
            punched = -1;
            break;
        }
        ++punched;
    }
    close(fd);
    return punched;
}

namespace {

// Makes `image` a file of `bytes` zero bytes and runs the mkfs program on it, its options first.
std::string makeImage(const std::string& image, std::uintmax_t bytes, const std::string& program,
                      const std::string& package, std::vector<std::string> args) {
    const auto mkfs = findSystemProgram(program);
    if (mkfs.empty()) return program + " is not installed (package " + package + "; run scripts/install-deps)";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::string("creating the image: ") + std::strerror(errno);
    // The file is created empty and then extended, so the image reads as zeros.
    close(fd);
    std::error_code ec;
    fs::resize_file(image, bytes, ec);
    if (ec) return "sizing the image: " + ec.message();
    // The order is the program's full path, then the options, then the image, e.g. mkfs.ext4 -q -F
    // <options> image.
    args.insert(args.begin(), mkfs);
    args.push_back(image);
    return runQuietly(args) == 0 ? std::string() : program + " failed";
}

}  // namespace

std::string makeExt4Image(const std::string& image, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-q", "-F"};
    args.insert(args.end(), options.begin(), options.end());
    // 16 << 20 = 16 MiB; -F lets mkfs.ext4 work on a regular file instead of a block device.
    return makeImage(image, 16 << 20, "mkfs.ext4", "e2fsprogs", args);
}

std::string makeExfatImage(const std::string& image) {
    // 8 << 20 = 8 MiB.
    return makeImage(image, 8 << 20, "mkfs.exfat", "exfatprogs", {});
}

std::string mountExfatFuse(const std::string& image, const std::string& dir) {
    if (findSystemProgram("mount.exfat-fuse").empty()) return "mount.exfat-fuse is not installed (package exfat-fuse)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return std::string("/dev/fuse: ") + std::strerror(errno);
    // The daemon leaves the mount program behind; as its reaper this process can wait for it.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::string("becoming a reaper: ") + std::strerror(errno);
    // Nor does it keep a descriptor of this process open (a pipe a parent reads to its end).
    std::error_code ec;
    // FD_CLOEXEC on every descriptor above 2 keeps the mount program, and the daemon it leaves,
    // from inheriting them. If the directory cannot be listed, the loop does nothing.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    if (runQuietly({"mount", "-t", "exfat-fuse", "-o", "loop", image, dir}) != 0)
        return "mounting exFAT through FUSE was refused";
    return {};
}

std::string unmountFuse(const std::string& dir) {
    if (umount2(dir.c_str(), 0) != 0) return std::string("umount: ") + std::strerror(errno);
    // The daemon ends once the kernel has told it of the unmount.
    const bool ended = pollFor([] {
        for (;;) {
            // Reaps every child that has ended without blocking; 0 means some still run, so the
            // check fails this time.
            const pid_t pid = waitpid(-1, nullptr, WNOHANG);
            if (pid > 0) continue;
            // True only when no children remain at all (ECHILD).
            return pid < 0 && errno == ECHILD;
        }
    });
    return ended ? std::string() : "the FUSE daemon did not end";
}

}  // namespace quorvanta::test
