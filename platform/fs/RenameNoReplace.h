// Moving an item to a new name in the same file system without ever replacing what is there.
// renameat2(RENAME_NOREPLACE) does it in one step. Where the call is refused (EINVAL from NFS,
// CIFS and FUSE file systems such as exFAT drives mounted through FUSE, ENOSYS from a kernel
// without it, ENOTSUP), two other ways remain, in this order:
//  1. A file that is not a folder gets a hard link under the new name, then loses its old one.
//     link() refuses an existing name just as the flag does.
//  2. Where there are no hard links, and always for a folder: the new name is reserved first by
//     creating an empty placeholder under it exclusively (open with O_EXCL, or mkdir for a
//     folder), which fails with EEXIST when anything at all is there, and the item is then
//     renamed onto its own placeholder. What was there before is never replaced. What remains:
//     while the placeholder stands, another program could delete it and put an item of its own
//     under the name, which the rename would then replace; only a program that removes an entry
//     it did not make can get there, and the placeholder is visible to others as an empty file
//     or folder for that moment. If the process ends in between, the empty placeholder stays.
// A new name that reaches the item itself (a case-insensitive file system asked for another
// letter case) is an existing name here; changing only the case is the caller's own step.
//
// Errors: 0 or an errno value. EEXIST when something exists under `to`. When a later step fails,
// the earlier one is undone (the new link or the placeholder removed again), so the item keeps
// its old name only, and that step's errno comes back.
// Threads: as the file system given.
#pragma once

#include "platform/fs/FileSystem.h"

#include <string>

namespace quorvanta::platform {

int renameNoReplace(FileSystem& fs, const std::string& from, const std::string& to);

}  // namespace quorvanta::platform
