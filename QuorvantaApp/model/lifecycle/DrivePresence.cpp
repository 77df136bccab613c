// Which roots and scopes of a volume are present, and whether its drive is.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"

#include "QuorvantaCore/index/RootPresence.h"

#include <algorithm>

namespace quorvanta::app {
namespace lifecycle {
namespace {

// True only when the probe finds the path and it is a folder, so a file standing at a scope's path
// counts as absent.
bool folderExists(const std::string& path) {
    const core::RootState state = core::probeRoot(path);
    return state.exists && state.isFolder;
}

}  // namespace

bool drivePresent(const std::string& root, bool rootWasMountPoint) {
    return core::rootPresent(core::probeRoot(root), rootWasMountPoint);
}

// Whole seconds and fractions both survive: the double seconds are cast to the date's own
// duration, truncating toward zero below its tick.
VolumeState::Date dateNow(const platform::Clock& clock) {
    return VolumeState::Date(
        std::chrono::duration_cast<VolumeState::Date::duration>(std::chrono::duration<double>(clock.wallSeconds())));
}

std::vector<std::string> presentScopes(const std::string& root, const std::vector<std::string>& scopes,
                                       bool rootWasMountPoint) {
    // Each scope is probed only while the drive is there, and kept in the order of `scopes`.
    if (!drivePresent(root, rootWasMountPoint)) return scopes;
    std::vector<std::string> present;
    for (const std::string& scope : scopes)
        if (folderExists(scope)) present.push_back(scope);
    return present;
}

std::vector<std::string> returnedScopes(const core::VolumeIndex& index, const std::string& root,
                                        const std::vector<std::string>& scopes, bool rootWasMountPoint) {
    // A full index adds no root: its scopes would never stop looking absent.
    if (index.overflowed()) return {};
    // Scopes are matched to the index's roots by exact string equality, so a scope spelled
    // differently from its root counts as absent.
    const std::vector<std::string> indexed = index.roots();
    std::vector<std::string> absent;
    for (const std::string& scope : scopes)
        if (std::find(indexed.begin(), indexed.end(), scope) == indexed.end()) absent.push_back(scope);
    // Nothing is probed while every scope is indexed.
    if (absent.empty() || !drivePresent(root, rootWasMountPoint)) return {};
    // Only the absent scopes are probed.
    std::erase_if(absent, [](const std::string& scope) { return !folderExists(scope); });
    return absent;
}

}  // namespace lifecycle

AppModel::RootCheck AppModel::RootCheck::of(const core::VolumeIndex& index, const std::string& root,
                                            bool rootWasMountPoint) {
    RootCheck check;
    check.missing = index.missingRoots();
    // The `&&` short-circuits: when the index already lists `root` as missing, the drive is not
    // probed again and `driveThere` stays false.
    check.driveThere = std::find(check.missing.begin(), check.missing.end(), root) == check.missing.end() &&
                       lifecycle::drivePresent(root, rootWasMountPoint);
    return check;
}

}  // namespace quorvanta::app
