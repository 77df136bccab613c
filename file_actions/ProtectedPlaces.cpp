#include "file_actions/FileActions.h"

#include "platform/fs/PathText.h"
#include "platform/fs/XdgDirs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quorvanta::FileActions {
namespace {

using Components = std::vector<std::string_view>;

Components componentsOf(std::string_view path) {
    Components parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const auto slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Top folders whose whole tree belongs to the system. /run is one too, apart from the drive
// folder /run/media.
constexpr std::array<std::string_view, 12> kSystemTops{
    "usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc", "boot", "dev", "proc", "sys",
};

// The standard folders of a home. Besides the freedesktop.org names, the other desktop's names
// ("Movies", "Library", "Applications", "Sites") and the hidden base folders of settings, data
// and caches.
constexpr std::array<std::string_view, 15> kStandardFolders{
    "Desktop", "Documents", "Downloads",    "Music", "Pictures", "Public", "Templates", "Videos",
    "Movies",  "Library",   "Applications", "Sites", ".config",  ".local", ".cache",
};

// How many components below a drive folder the path lies, for the nearest drive folder that holds
// it (0 for the folder itself); none when it lies in none.
std::optional<std::size_t> depthInDriveFolder(std::string_view path, const std::vector<std::string>& driveFolders) {
    std::optional<std::size_t> depth;
    for (const std::string& folder : driveFolders) {
        const std::optional<std::string_view> below = platform::pathBelow(path, folder);
        if (!below) continue;
        const std::size_t parts = componentsOf(*below).size();
        if (!depth || parts < *depth) depth = parts;
    }
    return depth;
}

std::string_view nameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// The folders user-dirs.dirs names (Desktop, Documents, Music, ... in the user's language), as
// exact paths; each may lie anywhere.
std::vector<std::string> xdgUserDirectories() {
    using platform::UserDir;
    constexpr UserDir kAll[] = {UserDir::desktop, UserDir::documents, UserDir::download,    UserDir::videos,
                                UserDir::music,   UserDir::pictures,  UserDir::publicShare, UserDir::templates};
    const platform::UserDirs dirs = platform::UserDirs::load();
    std::vector<std::string> folders;
    for (const UserDir dir : kAll)
        if (const auto folder = dirs.folder(dir)) folders.push_back(standardisedPath(folder->string()));
    return folders;
}

// The protected-place rules (ProtectedPlaces.h) for a standardised path, the first that matches
// deciding.
bool protectedByRules(const std::string& path, const ProtectedPlaces& places, platform::FileSystem& fs) {
    if (path.empty() || path == "/") return true;
    if (path.front() != '/') return true;  // relative paths are never acted on
    const Components parts = componentsOf(path);
    if (parts.size() == 1) return true;  // /home, /usr, /media, /tmp, any top-level item
    if (isOneOf(parts[0], kSystemTops)) return true;
    const std::optional<std::size_t> driveDepth = depthInDriveFolder(path, places.driveFolders);
    if (parts[0] == "run" && !driveDepth) return true;
    // A drive folder, a user's folder in it, or a drive mounted straight in it ("/media/USB").
    // Deeper down, a drive's root is told by its mount.
    if (driveDepth && *driveDepth <= 1) return true;
    const std::string& home = places.home;
    const bool homeIsSet = home.size() > 1 && home.front() == '/';
    if ((parts.size() == 2 && parts[0] == "home") || (homeIsSet && path == home)) return true;
    const bool inHome = (parts.size() == 3 && parts[0] == "home") || (homeIsSet && platform::parentPath(path) == home);
    if (inHome && isOneOf(nameOf(path), kStandardFolders)) return true;
    const auto& userDirectories = places.userDirectories;
    if (std::find(userDirectories.begin(), userDirectories.end(), path) != userDirectories.end()) return true;
    return isMountPoint(path, fs) || places.holdsMount(path);
}

// The path with its parent folder's links resolved; none when the parent cannot be resolved
// (it does not exist) or the path has no parent.
std::optional<std::string> withResolvedParent(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    const std::string parent = platform::parentPath(path);
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(parent.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return platform::joinPath(resolved.get(), nameOf(path));
}

}  // namespace

std::string realPath(std::string_view path) { return std::string(path); }

std::string standardisedPath(std::string_view path) {
    std::string expanded;
    if (path == "~" || path.starts_with("~/")) {
        expanded = platform::homeDir().string();
        expanded += path.substr(1);
    } else {
        expanded = path;
    }
    if (expanded.empty() || expanded.front() != '/') return expanded;
    return platform::normalisedPath(expanded);
}

ProtectedPlaces ProtectedPlaces::read(std::span<const std::string_view> driveFolders,
                                      const std::filesystem::path& mountTable) {
    ProtectedPlaces places;
    places.home = standardisedPath(platform::homeDir().string());
    places.userDirectories = xdgUserDirectories();
    places.driveFolders.assign(driveFolders.begin(), driveFolders.end());
    if (const auto mounts = platform::readMountInfo(mountTable)) {
        std::vector<std::string> points;
        points.reserve(mounts->size());
        for (const platform::MountEntry& mount : *mounts) points.push_back(mount.mountPoint);
        std::sort(points.begin(), points.end());
        places.mountPoints = std::move(points);
    }
    return places;
}

bool ProtectedPlaces::holdsMount(std::string_view path) const {
    if (!mountPoints) return true;
    if (std::binary_search(mountPoints->begin(), mountPoints->end(), path)) return true;
    // The mount points below the path sort together, right from its text with a "/" added.
    const std::string below = platform::joinPath(path, "");
    const auto first = std::lower_bound(mountPoints->begin(), mountPoints->end(), below);
    return first != mountPoints->end() && first->starts_with(below);
}

bool isProtected(std::string_view path, const ProtectedPlaces& places, platform::FileSystem& fs) {
    const std::string standardised = standardisedPath(realPath(path));
    if (protectedByRules(standardised, places, fs)) return true;
    const auto resolved = withResolvedParent(standardised);
    return resolved && *resolved != standardised && protectedByRules(*resolved, places, fs);
}

bool isProtected(std::string_view path, platform::FileSystem& fs) {
    return isProtected(path, ProtectedPlaces::read(), fs);
}

bool isMountPoint(const std::string& path, platform::FileSystem& fs) {
    platform::FileStatus status;
    if (fs.lstat(path, status) != 0 || status.isSymlink()) return false;
    return fs.isMountPoint(path);
}

}  // namespace quorvanta::FileActions
