// Finding a program by its name as a shell would: in the folders of $PATH, read at each call, so a
// program installed while the application runs is found by the next call.
//
// Threads: any thread; getenv is not guarded against a concurrent setenv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::platform {

// The path of the first regular file named `name` that may be executed, in the order of the
// absolute folders of $PATH ("/usr/local/bin:/usr/bin:/bin" when it is unset; empty and relative
// entries are passed over, so the current folder never supplies a program). None when there is
// none, or when `name` is empty or holds a "/".
std::optional<std::string> findProgramOnPath(std::string_view name);

}  // namespace quorvanta::platform
