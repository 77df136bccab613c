/*
 * Tells whether a folder lies in /proc, /sys or /dev. The path is checked twice: lexically
 * normalised, and with its existing links resolved. That way neither ".." nor a link that leads
 * into those folders hides it.
 */
#include "platform/fs/KernelFolders.h"

#include "platform/fs/PathText.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

namespace quorvanta::platform {

namespace {

constexpr std::string_view kKernelFolders[] = {"/proc", "/sys", "/dev"};

bool inKernelFolder(const std::filesystem::path& path) {
    return std::any_of(std::begin(kKernelFolders), std::end(kKernelFolders),
                       [&](std::string_view kernel) { return isSameOrUnder(path.string(), kernel); });
}

}  // namespace

bool isKernelFolder(const std::string& folder) {
    const std::filesystem::path written = std::filesystem::path(folder).lexically_normal();
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(written, error);
    // The written form is checked even when resolution fails, so an unresolvable path is judged as
    // written.
    return inKernelFolder(written) || (!error && inKernelFolder(resolved));
}

}  // namespace quorvanta::platform
