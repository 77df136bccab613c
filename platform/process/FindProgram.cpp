/*
 * Walks $PATH one colon-separated entry at a time and returns the first candidate in an absolute
 * folder that stat shows to be a regular file and access allows to execute.
 */
#include "platform/process/FindProgram.h"

#include "platform/fs/PathText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace quorvanta::platform {

std::optional<std::string> findProgramOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const char* set = std::getenv("PATH");
    const std::string_view folders = set ? set : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    // Using <= lets an empty last entry be visited. For "/a:/b", the first entry is "/a" and at
    // becomes 3. Then find fails, colon is 5, the entry is "/b", and at becomes 6, which ends the
    // loop.
    while (at <= folders.size()) {
        const std::size_t colon = std::min(folders.find(':', at), folders.size());
        const std::string_view folder = folders.substr(at, colon - at);
        at = colon + 1;
        if (folder.empty() || folder.front() != '/') continue;
        std::string candidate = joinPath(folder, name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace quorvanta::platform
