// System calls on paths of any length. One call takes a path of at most PATH_MAX - 1 bytes and
// refuses a longer one with ENAMETOOLONG, although a file system lets folders nest far deeper than
// that. These split such a path at "/" into pieces below the limit, open the folders each piece
// leads to relative to the descriptor of the folder before it, as a walk down the tree would, and
// make the call on the last piece relative to the last of them. A path below the limit goes to the
// system call as it is, so the common case costs nothing more.
//
// The outcome is that of the one call on the whole path: links among the folders that lead to the
// last component are followed, and a flag about the last component (O_NOFOLLOW,
// AT_SYMLINK_NOFOLLOW) concerns it alone. A relative path starts at the current folder.
//
// Errors: -1 with errno set as the system call sets it; also when a folder on the way cannot be
// opened (ENOENT, ENOTDIR, EACCES …), and ENAMETOOLONG for a component that no piece can hold.
// Threads: any; the descriptors opened on the way are close-on-exec and closed before the return.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace quorvanta::platform {

// open(2) of `path`; the descriptor given back is the caller's.
int openAnyLength(const char* path, int flags, mode_t mode = 0);

// statx(2) of `path` from the current folder (`flags` and `mask` as statx takes them).
int statxAnyLength(const char* path, int flags, unsigned mask, struct statx* out);

}  // namespace quorvanta::platform
