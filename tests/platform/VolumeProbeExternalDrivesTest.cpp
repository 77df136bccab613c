/*
 * Tests isUnderExternalDriveFolder, which says whether a path lies under /media, /run/media or
 * /mnt. The first test shows that whole path components are compared, not string prefixes. The
 * second shows that links in the existing part of a path are resolved, while the part not yet
 * written is taken as given.
 */
#include "platform/volumes/ExternalDrives.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvanta::platform {
namespace {

TEST(VolumeProbeExternalDrives, KnowsTheMountFolders) {
    // /mediax and /run/mediax fail, so a match must end at a separator; /media/../home/u fails, so
    // ".." is resolved before comparing.
    const std::pair<const char*, bool> cases[] = {
        {"/media", true}, {"/media/usb/file.txt", true}, {"/run/media/u/Stick", true}, {"/mnt", true},
        {"/mnt/", true},  {"/mnt/backup/a/b", true},     {"/mediax", false},           {"/run/mediax/u", false},
        {"/run", false},  {"/home/u/media", false},      {"/media/../home/u", false},  {"/", false},
    };
    for (const auto& [path, under] : cases) EXPECT_EQ(isUnderExternalDriveFolder(path), under) << path;
}

TEST(VolumeProbeExternalDrives, ResolvesLinksOfTheExistingPart) {
    quorvanta::test::TempDir dir;
    std::filesystem::create_directory_symlink("/mnt", dir / "drive");
    EXPECT_TRUE(isUnderExternalDriveFolder(dir / "drive"));
    // Only the "drive" link exists; the rest of the path is appended to its resolved target
    // unchanged.
    EXPECT_TRUE(isUnderExternalDriveFolder(dir / "drive/not/yet/written.idx"));
    EXPECT_FALSE(isUnderExternalDriveFolder(dir / "cache.idx"));
    std::filesystem::create_directory_symlink("/", dir / "top");
    // A link to / followed by mnt resolves to /mnt, so it counts.
    EXPECT_TRUE(isUnderExternalDriveFolder(dir / "top/mnt/x"));
    EXPECT_FALSE(isUnderExternalDriveFolder(dir / "top/home"));
}

}  // namespace
}  // namespace quorvanta::platform
