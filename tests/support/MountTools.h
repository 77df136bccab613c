// For the tests that mount real file systems: the system programs that make and mount them, and
// a private mount namespace, entered in a child process (runInChild), so that nothing stays
// mounted and the host's mount table is untouched. Each step that the machine refuses (no root,
// no loop devices, a container without the right) is reported as a reason to skip.
#pragma once

#include <string>
#include <vector>

namespace quorvanta::test {

// The full path of a system program in /usr/sbin, /sbin, /usr/bin or /bin; "" when none.
std::string findSystemProgram(const std::string& name);

// Runs a program without a shell, its output discarded; its exit status, or -1.
int runQuietly(const std::vector<std::string>& args);

// Moves the calling process into a mount namespace of its own with every mount private. "" on
// success, else why not.
std::string enterPrivateMountNamespace();

// Mounts a tmpfs of `size` (mount's size= option: "2m") on `dir`, in a mount namespace of the
// calling process's own: a private one where the process may mount, else one inside a user
// namespace of its own (where the kernel lets users have one; the process is root there). Only in a
// single-threaded child (runInChild), which stays in that namespace. "" on success, else why not.
std::string mountPrivateTmpfs(const std::string& dir, const std::string& size);

// Writes zeros to a new file at `path` until its file system is full; false when it never says so.
bool fillFileSystem(const std::string& path);

// Turns every page of zeros in the file at `path` into a hole, as a copy that keeps a file sparse
// (`cp -a` of a file with holes) leaves it. The number of pages made holes, or -1 when the file
// cannot be read or the file system makes no holes.
long punchZeroPages(const std::string& path);

// Makes `image` a 16 MiB file holding an empty ext4 file system made with the given further
// mkfs.ext4 options (a label, a UUID). "" on success, else why not.
std::string makeExt4Image(const std::string& image, const std::vector<std::string>& options);

// Makes `image` an 8 MiB file holding an empty exFAT file system. "" on success, else why not.
std::string makeExfatImage(const std::string& image);

// Mounts an exFAT image on `dir` through FUSE, as desktops mount exFAT drives: mount.exfat-fuse
// on a loop device that goes again with the mount. Only in a private mount namespace. The calling
// process becomes the reaper of the FUSE daemon, so that unmountFuse can wait for its end. "" on
// success, else why not (no /dev/fuse, mounting refused).
std::string mountExfatFuse(const std::string& image, const std::string& dir);

// Unmounts the FUSE file system at `dir` and waits until the daemons that the calling process
// adopted have ended. "" on success, else what went wrong.
std::string unmountFuse(const std::string& dir);

}  // namespace quorvanta::test
