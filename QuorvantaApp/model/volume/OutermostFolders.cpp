#include "QuorvantaApp/model/volume/OutermostFolders.h"

#include "QuorvantaCore/index/EntryFlags.h"
#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/index/VolumeIndex.h"
#include "platform/fs/PathText.h"
#include "platform/volumes/MountOfPath.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_set>

namespace quorvanta::app {
namespace {

// Where a chosen folder lies.
struct Place {
    std::string path;                    // normalised, links resolved where that was possible
    std::optional<std::uint64_t> mount;  // the mount holding it; none without a mount table
    bool direct = true;                  // its text names the place without a link
};

Place placeOf(const std::string& folder, const FolderLookup& lookup) {
    const auto mountOf = [&](const std::string& path) -> std::optional<platform::MountEntry> {
        return lookup.mounts ? platform::mountByPrefix(path, *lookup.mounts) : std::nullopt;
    };
    Place place;
    place.path = platform::normalisedPath(folder);
    std::optional<platform::MountEntry> mount = mountOf(place.path);
    if (lookup.resolve && !(mount && core::VolumeID::isNetwork(mount->fsType))) {
        if (std::optional<std::string> resolved = lookup.resolve(place.path)) {
            place.direct = *resolved == place.path;
            place.path = std::move(*resolved);
            mount = mountOf(place.path);
        }
    }
    if (mount) place.mount = mount->mountID;
    return place;
}

// Whether a scan of the folder at `outer` (position o in the list) already lists the one at
// `inner` (position i): it lies below on the same mount, or it is the same place and `outer`
// is the one kept of the two.
bool covers(const Place& outer, std::size_t o, const Place& inner, std::size_t i) {
    const std::optional<std::string_view> below = platform::pathBelow(inner.path, outer.path);
    if (!below || outer.mount != inner.mount) return false;
    if (!below->empty()) return true;
    if (outer.direct != inner.direct) return outer.direct;
    return o < i;
}

}  // namespace

FolderLookup FolderLookup::live(VolumeContext::MountTable mounts) {
    FolderLookup lookup;
    lookup.mounts = std::move(mounts);
    lookup.resolve = [](const std::string& folder) -> std::optional<std::string> {
        const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
        if (!resolved) return std::nullopt;
        return std::string(resolved.get());
    };
    return lookup;
}

std::vector<std::optional<std::size_t>> coveringFolders(const std::vector<std::string>& folders,
                                                        const FolderLookup& lookup) {
    std::vector<std::optional<std::size_t>> covering(folders.size());
    if (folders.size() < 2) return covering;
    std::vector<Place> places;
    places.reserve(folders.size());
    for (const std::string& folder : folders) places.push_back(placeOf(folder, lookup));
    const auto coveredByAny = [&](std::size_t i) {
        for (std::size_t o = 0; o < folders.size(); ++o)
            if (o != i && covers(places[o], o, places[i], i)) return true;
        return false;
    };
    std::vector<bool> kept(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) kept[i] = !coveredByAny(i);
    // Whatever covers a folder is covered in turn by a kept one, which then covers the folder too.
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (std::size_t o = 0; o < folders.size() && !kept[i] && !covering[i]; ++o)
            if (kept[o] && covers(places[o], o, places[i], i)) covering[i] = o;
    return covering;
}

std::vector<std::string> outermostFolders(const std::vector<std::string>& folders, const FolderLookup& lookup) {
    const std::vector<std::optional<std::size_t>> covering = coveringFolders(folders, lookup);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (!covering[i]) kept.push_back(folders[i]);
    return kept;
}

bool listsFoldersTwice(const core::VolumeIndex& index) {
    std::vector<std::string> roots = index.roots();
    for (std::string& root : roots) root = platform::normalisedPath(root);
    // The inner roots' paths: a root named twice is listed twice whatever lies between.
    std::set<std::string, std::less<>> inner;
    for (std::size_t i = 0; i < roots.size(); ++i)
        for (std::size_t o = 0; o < roots.size(); ++o) {
            if (o == i) continue;
            const std::optional<std::string_view> below = platform::pathBelow(roots[i], roots[o]);
            if (!below) continue;
            if (below->empty()) return true;
            inner.insert(roots[i]);
        }
    if (inner.empty()) return false;

    // Parents come before their children: one pass finds the outer scan's entry of an inner
    // root, then any entry listed in it.
    std::unordered_set<std::uint32_t> entered;
    std::string path;
    const std::uint32_t count = index.count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const core::EntryFlags flags = index.flags(i);
        if (flags.contains(core::EntryFlags::deleted) || flags.contains(core::EntryFlags::root)) continue;
        if (const std::optional<std::uint32_t> parent = index.parent(i); parent && entered.contains(*parent))
            return true;
        if (!flags.contains(core::EntryFlags::dir)) continue;
        index.pathInto(i, path);
        if (inner.contains(platform::normalisedPath(path))) entered.insert(i);
    }
    return false;
}

}  // namespace quorvanta::app
