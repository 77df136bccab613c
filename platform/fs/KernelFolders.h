// The kernel's own folders, /proc, /sys and /dev: their files are made by the kernel as they are
// read, and some (/proc/kmsg, a device) hold a reader until the kernel has something to say. No
// chooser opens in them and no folder in them is indexed.
//
// Threads: safe from any thread. Errors: none; a path that cannot be resolved is judged as written.
#pragma once

#include <string>

namespace quorvanta::platform {

// True when `folder` is, or lies below, /proc, /sys or /dev, as written (lexically normalised) or
// with its links resolved as far as they exist.
bool isKernelFolder(const std::string& folder);

}  // namespace quorvanta::platform
