/*
 * Reads the mount table through a DriveProbe and turns it into the boot volume followed by the
 * external drives that can be indexed. externalVolumesIn applies the drive rules to the parsed
 * entries in table order. candidates, externalVolumes and isDiskImage each read the table afresh
 * and build on those entries. Labels and UUIDs are looked up in the probe's udev link folders,
 * never for a network mount. The probe supplies the paths and the setting that are read, so a test
 * can point it at fixtures.
 */
#include "QuorvantaApp/model/drives/Candidates.h"

#include "QuorvantaCore/index/VolumeID.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/fs/PathText.h"
#include "platform/volumes/ByUUID.h"
#include "platform/volumes/ExternalDrives.h"
#include "platform/volumes/LoopDevice.h"
#include "platform/volumes/MountOfPath.h"
#include "platform/volumes/VolumeLabel.h"
#include "platform/volumes/VolumeUUID.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace quorvanta::app {
namespace {

using platform::MountEntry;

// Where the firmware and the kernel are mounted: block devices, but never a user's drive.
constexpr std::array<std::string_view, 2> kSystemOnlyFolders{"/boot", "/efi"};

// Templated so it accepts both the probe's vector of strings and the fixed array of string views;
// a path equal to a folder counts as under it.
template <class Folders>
bool isUnderAny(std::string_view path, const Folders& folders) {
    for (const auto& folder : folders)
        if (platform::isSameOrUnder(path, folder)) return true;
    return false;
}

std::filesystem::path byUUIDFolder(const DriveProbe& probe) { return probe.devFolder / "disk" / "by-uuid"; }
std::filesystem::path byLabelFolder(const DriveProbe& probe) { return probe.devFolder / "disk" / "by-label"; }

// A file system on a block device whose node lies in the probe's device folder. Only device
// nodes are examined, never a path that a network mount could hang.
bool isOnBlockDevice(const MountEntry& mount, const DriveProbe& probe) {
    return platform::isSameOrUnder(mount.source, probe.devFolder.native()) && platform::isBlockDeviceMount(mount);
}

bool isDiskImage(const MountEntry& mount, const DriveProbe& probe) {
    return platform::isLoopImage(mount.source, probe.devFolder, probe.sysBlockFolder);
}

bool indexesDiskImages(const DriveProbe& probe) {
    // An absent setting counts as false, so disk images are left out unless the setting is
    // explicitly on.
    return probe.defaults && probe.defaults->boolean(kIndexDiskImagesKey).value_or(false);
}

// The drives of a mount table other than the boot volume; see the header for the rules.
std::vector<ExternalVolume> externalVolumesIn(const std::vector<MountEntry>& mounts, const DriveProbe& probe) {
    // The mount at "/", if the table has one; without it, no entry is excluded as the boot volume.
    const auto top = platform::mountByPrefix("/", mounts);
    // The keys view the entries' own strings, which outlive this map.
    std::map<std::string_view, std::size_t> lastAt;  // mount point -> the entry on top there
    for (std::size_t i = 0; i < mounts.size(); ++i) lastAt[mounts[i].mountPoint] = i;

    std::set<std::pair<unsigned, unsigned>> listed;
    std::vector<ExternalVolume> volumes;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& mount = mounts[i];
        // An entry covered by a later one at the same mount point is skipped: if /mnt/a appears at
        // entries 2 and 5, only entry 5 is kept.
        if (lastAt[mount.mountPoint] != i) continue;
        // Excludes the boot mount itself and also any other mount of the same device, such as a
        // second mount of the root file system.
        if (top &&
            (mount.mountID == top->mountID || (mount.devMajor == top->devMajor && mount.devMinor == top->devMinor)))
            continue;
        const bool network = core::VolumeID::isNetwork(mount.fsType);
        const bool inDriveFolder = isUnderAny(mount.mountPoint, probe.driveFolders);
        // Inside a drive folder a network share also counts; elsewhere only a block device outside
        // /boot and /efi does.
        const bool drive = inDriveFolder ? network || isOnBlockDevice(mount, probe)
                                         : !network && !isUnderAny(mount.mountPoint, kSystemOnlyFolders) &&
                                               isOnBlockDevice(mount, probe);
        if (!drive) continue;
        // A mount whose root is not "/" is a bind mount and is skipped, except on btrfs, where
        // that field names a subvolume.
        if (mount.root != "/" && mount.fsType != "btrfs") continue;
        const std::pair device{mount.devMajor, mount.devMinor};
        if (listed.contains(device)) continue;
        // A disk image outside a drive folder is always skipped. Its device is marked as listed
        // only after this test, so a skipped image does not hold back a later mount of the same
        // device.
        if (!network && isDiskImage(mount, probe) && !(inDriveFolder && indexesDiskImages(probe))) continue;
        listed.insert(device);
        // Without a label, the name falls back to the mount point's last component, so /media/usb
        // gives "usb".
        auto label = network ? std::nullopt : platform::mountLabel(mount, byLabelFolder(probe));
        volumes.push_back({label ? std::move(*label) : std::string(platform::lastComponent(mount.mountPoint)),
                           mount.mountPoint, mount});
    }
    return volumes;
}

}  // namespace

DriveProbe DriveProbe::system() {
    DriveProbe probe;
    probe.mountInfo = platform::kProcMountInfo;
    probe.devFolder = platform::kDevFolder;
    probe.sysBlockFolder = platform::kSysBlockFolder;
    probe.driveFolders.assign(platform::kExternalDriveFolders.begin(), platform::kExternalDriveFolders.end());
    probe.defaults = &platform::standardSettings();
    return probe;
}

std::vector<Candidate> candidates(const DriveProbe& probe) {
    // The fields in order are key "/", the translated fallback name, root "/", no prefix,
    // internal, not network, and the English text the name was looked up from.
    Candidate boot{"/", core::tr(kBootVolumeFallbackName), "/", "", true, false, std::string(kBootVolumeFallbackName)};
    const auto mounts = platform::readMountInfo(probe.mountInfo);
    if (!mounts) return {boot};
    if (const auto top = platform::mountByPrefix("/", *mounts)) {
        if (auto key = platform::mountUUID(*top, byUUIDFolder(probe))) boot.key = std::move(*key);
        if (auto label = platform::mountLabel(*top, byLabelFolder(probe))) {
            boot.name = std::move(*label);
            // A real label is not translated, so nameKey is cleared and the name no longer follows
            // the interface language.
            boot.nameKey.clear();
        }
    }
    std::vector<Candidate> list{boot};
    for (auto& volume : externalVolumesIn(*mounts, probe)) {
        const bool network = core::VolumeID::isNetwork(volume.mount.fsType);
        // A network drive, or one with no UUID, is keyed by its root instead.
        auto key = network ? std::nullopt : platform::mountUUID(volume.mount, byUUIDFolder(probe));
        list.push_back({key ? std::move(*key) : volume.root, std::move(volume.name), volume.root, "", false, network});
    }
    return list;
}

std::vector<ExternalVolume> externalVolumes(const DriveProbe& probe) {
    const auto mounts = platform::readMountInfo(probe.mountInfo);
    return mounts ? externalVolumesIn(*mounts, probe) : std::vector<ExternalVolume>{};
}

bool isDiskImage(const std::string& root, const DriveProbe& probe) {
    const auto mounts = platform::readMountInfo(probe.mountInfo);
    if (!mounts) return false;
    const auto mount = platform::mountByPrefix(root, *mounts);
    return mount && isDiskImage(*mount, probe);
}

}  // namespace quorvanta::app
