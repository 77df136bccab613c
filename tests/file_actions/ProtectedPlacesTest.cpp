// Which places no action changes: one table under two home folders, one of the depths at which
// drive folders and mounts protect, then the cases that need real links and mounts.
#include "file_actions/FileActions.h"

#include "QuorvantaCore/lang/Lang.h"
#include "platform/fs/FakeFileSystem.h"
#include "platform/volumes/MountPoint.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvanta::FileActions {
namespace {

namespace fs = std::filesystem;
using test::EnvOverride;
using test::TempDir;

struct Row {
    std::string path;
    bool isProtected;
};

// Holds under any home folder.
const std::vector<Row> kAnyHome = {
    {"/", true},
    {"", true},
    {"relative/path", true},
    {"/home", true},
    {"/usr", true},
    {"/tmp", true},
    {"/opt", true},
    {"/home/me", true},
    {"/home/other", true},
    {"/home/me/Music", true},
    {"/home/other/Documents", true},
    {"/home/me/Templates", true},
    {"/home/me/Movies", true},
    {"/home/me/.config", true},
    {"/home/me/.local", true},
    {"/home/me/.cache", true},
    {"/usr/local/bin/x", true},
    {"/etc/passwd", true},
    {"/lib64/x", true},
    {"/boot/efi/x", true},
    {"/proc/1", true},
    {"/sys/class/x", true},
    {"/dev/null", true},
    {"/run/user/1000/x", true},
    {"/run/media", true},
    {"/run/media/me", true},
    {"/media/me", true},
    {"/media/USB", true},  // a drive mounted straight in the drive folder
    {"/mnt/Backup", true},
    {"/home/me/a/../Music", true},
    {"/home/./me//Music/", true},
    {"/home/me/Music/..", true},
    {"/usr/../home/me", true},
    {"/../../etc", true},
    {"/home/me/Music/Album", false},
    {"/home/me/Musik", false},
    {"/home/me/music", false},  // case counts
    {"/home/me/Music/Album/../Live", false},
    {"/media/me/USB/Photos", false},
    {"/run/media/me/USB/x", false},
    {"/mnt/Backup/2024", false},
    {"/media/USB/song.mp3", false},  // the top of a drive mounted straight in /media
    {"/media/USB/Photos", false},
    {"/run/media/USB/song.mp3", false},
    {"/opt/app", false},
    {"/srv/data/x", false},
    {"/home/me/.config/app", false},
    {"/home/me/Documents/a.txt", false},
    {"/Home/me", false},  // not a home: case counts
    {"/Home/me/Music", false},
    {"/home/me/x/Music", false},
};

TEST(FileActionsProtected, TableUnderAHomeInHome) {
    EnvOverride home("HOME", "/home/me");
    std::vector<Row> rows = kAnyHome;
    rows.insert(rows.end(), {{"~", true}, {"~/Music", true}, {"~/", true}, {"~/Music/Album", false}, {"~me/x", true}});
    for (const auto& row : rows) EXPECT_EQ(isProtected(row.path), row.isProtected) << '"' << row.path << '"';
}

TEST(FileActionsProtected, TableUnderAHomeElsewhere) {
    EnvOverride home("HOME", "/var/lib/svc/");
    std::vector<Row> rows = kAnyHome;
    rows.insert(rows.end(), {
                                {"/var/lib/svc", true},
                                {"~", true},
                                {"~/Music", true},
                                {"/var/lib/svc/Downloads", true},
                                {"/var/lib/svc/.cache", true},
                                {"/var/lib/svc/Music/Album", false},
                                {"~/Music/Album", false},
                                {"/var/lib/svc/data", false},
                                {"/var/lib/other/Music", false},
                                {"/var/lib", false},
                            });
    for (const auto& row : rows) EXPECT_EQ(isProtected(row.path), row.isProtected) << '"' << row.path << '"';
}

// A drive folder protects itself and what lies straight in it; deeper down a mount protects the
// item it is mounted at and every folder above it, and nothing inside the mounted drive.
TEST(FileActionsProtected, DepthsOfDriveFoldersAndMounts) {
    ProtectedPlaces places;
    places.home = "/home/me";
    places.driveFolders = {"/media", "/run/media", "/mnt"};
    places.mountPoints = std::vector<std::string>{
        "/",
        "/home/me/work/withmnt/a/m",  // a tmpfs two levels below "withmnt"
        "/home/me/net/auto",          // an automount point
        "/media/USB",                 // a drive mounted straight in /media
        "/media/me/Stick",            // a drive in the user's folder
        "/run/media/me/Card",
        "/srv/a!b",  // sorts between "/srv/a" and "/srv/a/..."
        "/srv/a/c/d",
    };
    std::sort(places.mountPoints->begin(), places.mountPoints->end());
    const Row rows[] = {
        {"/home/me/work/withmnt", true},
        {"/home/me/work/withmnt/a", true},
        {"/home/me/work/withmnt/a/m", true},
        {"/home/me/work", true},
        {"/home/me/work/withmnt/a/m/song.mp3", false},
        {"/home/me/work/withmnt/b", false},
        {"/home/me/work/with", false},
        {"/home/me/net", true},
        {"/home/me/net/auto", true},
        {"/home/me/net/other", false},
        {"/media", true},
        {"/media/me", true},
        {"/media/USB", true},
        {"/media/USB/song.mp3", false},
        {"/media/USB/Photos", false},
        {"/media/me/Stick", true},
        {"/media/me/Stick/a.txt", false},
        {"/media/me/Unplugged", false},  // no drive there now: a folder like any other
        {"/run/media/me/Card", true},
        {"/run/media/me/Card/DCIM", false},
        {"/run/media/USB/song.mp3", false},
        {"/mnt/Backup", true},
        {"/mnt/Backup/2024", false},
        {"/srv/a", true},
        {"/srv/a/c", true},
        {"/srv/a!", false},
        {"/srv/a!b", true},
    };
    for (const auto& row : rows) EXPECT_EQ(isProtected(row.path, places), row.isProtected) << row.path;

    places.driveFolders = {"/srv/drives"};
    EXPECT_TRUE(isProtected("/srv/drives/USB", places)) << "the list of drive folders is the one given";
    EXPECT_FALSE(isProtected("/media/USB/song.mp3", places));
    EXPECT_TRUE(isProtected("/run/media/me/x", places)) << "/run is the system's outside a drive folder";

    places.mountPoints.reset();
    EXPECT_TRUE(isProtected("/home/me/work/withmnt/b", places)) << "without the mount table nothing is cleared";
}

// The mount table is read when the action starts, with its escapes decoded; an action without one
// is refused and touches nothing.
TEST(FileActionsProtected, TheMountTableIsReadForEachActionAndItsLossRefuses) {
    core::Lang::shared().setChoice("en");
    TempDir dir;
    const auto item = dir.write("My Drive/x.txt", "x");
    const std::string drive = (dir / "My Drive").string();
    std::string escaped;
    for (const char c : drive) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    const auto table = dir.write("mountinfo", "22 1 0:21 / " + escaped + " rw - tmpfs tmpfs rw\n");
    const ProtectedPlaces places = ProtectedPlaces::read(platform::kExternalDriveFolders, table);
    EXPECT_TRUE(isProtected(dir.path().string(), places));
    EXPECT_TRUE(isProtected(drive, places));
    EXPECT_FALSE(isProtected(item.string(), places));

    const ProtectedPlaces unread = ProtectedPlaces::read(platform::kExternalDriveFolders, dir / "no-such-table");
    EXPECT_FALSE(unread.mountPoints.has_value());
    try {
        moveToTrash(item.string(), unread);
        ADD_FAILURE() << "moved without the mount table";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::system("Cannot move to the Trash: Input/output error")) << failure.what();
    }
    EXPECT_EQ(test::readFile(item), "x");
}

TEST(FileActionsProtected, FoldersNamedInUserDirsAreStandardFolders) {
    TempDir config;
    config.write("user-dirs.dirs",
                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                 "XDG_MUSIC_DIR=\"/srv/Musik\"\n"
                 "XDG_DESKTOP_DIR=\"$HOME/\"\n");  // switched off: the home folder itself
    EnvOverride configHome("XDG_CONFIG_HOME", config.path().string());
    EnvOverride home("HOME", "/home/me");
    const Row rows[] = {
        {"/home/me/Dokumente", true},
        {"~/Dokumente", true},
        {"/srv/Musik", true},
        {"/home/me/Documents", true},  // the English names stay protected
        {"/home/me/Dokumente/Brief.txt", false},
        {"/srv/Musik/Album", false},
        {"/home/me/dokumente", false},
    };
    for (const auto& row : rows) EXPECT_EQ(isProtected(row.path), row.isProtected) << row.path;

    EnvOverride noFile("XDG_CONFIG_HOME", (config / "elsewhere").string());
    EXPECT_FALSE(isProtected("/home/me/Dokumente"));
}

TEST(FileActionsProtected, StandardisingIsByText) {
    EnvOverride home("HOME", "/home/me");
    const std::pair<std::string, std::string> cases[] = {
        {"~", "/home/me"},
        {"~/Music", "/home/me/Music"},
        {"/a/./b//c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/../..", "/"},
        {"//", "/"},
        {"", ""},
        {"relative/../x", "relative/../x"},
        {"~other/x", "~other/x"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(standardisedPath(path), expected) << path;
    EXPECT_EQ(realPath("/System/Volumes/Data/home/me"), "/System/Volumes/Data/home/me");
}

TEST(FileActionsProtected, LinkedParentsAreJudgedWhereTheyLead) {
    TempDir dir;
    fs::create_directory_symlink("/usr", dir / "sys");
    fs::create_directory_symlink("/proc", dir / "to-mount");
    fs::create_directory_symlink("/home", dir / "homes");
    fs::create_directory(dir / "plain");
    const Row rows[] = {
        {(dir / "sys/share").string(), true},  // /usr/share
        {(dir / "sys/../sys/share").string(), true},
        {(dir / "homes/me").string(), true},   // /home/me
        {(dir / "sys").string(), false},       // the link itself is renamed, not /usr
        {(dir / "to-mount").string(), false},  // a link to a mount point is no mount point
        {(dir / "plain").string(), false},
        {(dir / "missing/x").string(), false},
    };
    for (const auto& row : rows) EXPECT_EQ(isProtected(row.path), row.isProtected) << row.path;
}

TEST(FileActionsProtected, MountPointsThroughTheFileSystem) {
    TempDir dir;
    fs::create_directory(dir / "drive");
    fs::create_directory(dir / "drive/inside");
    fs::create_directory_symlink(dir / "drive", dir / "link-to-drive");
    platform::FakeFileSystem fake;
    fake.pretendMount((dir / "drive").string(), 250, 1, 987'654);
    EXPECT_TRUE(isProtected((dir / "drive").string(), fake));
    EXPECT_TRUE(isMountPoint((dir / "drive").string(), fake));
    EXPECT_FALSE(isProtected((dir / "drive/inside").string(), fake));
    EXPECT_FALSE(isProtected((dir / "link-to-drive").string(), fake));
    EXPECT_FALSE(isMountPoint((dir / "link-to-drive").string(), fake));
}

TEST(FileActionsProtected, MountedFileSystemIsProtected) {
    TempDir dir;
    const fs::path mountPoint = dir / "mounted";
    fs::create_directory(mountPoint);
    const auto outcome = test::runInChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return std::string("skip unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip making mounts private: ") + std::strerror(errno);
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        fs::create_directory(mountPoint / "inside");
        if (!isProtected(mountPoint.string())) return "the mount point is not protected";
        if (isProtected((mountPoint / "inside").string())) return "a folder inside the mount is protected";
        try {
            changeName(mountPoint.string(), "renamed");
            return "the mount point was renamed";
        } catch (const Failure& failure) {
            if (failure != Failure::protected_(mountPoint.string()))
                return std::string("wrong failure ") + failure.what();
        }
        return "ok";
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
    EXPECT_FALSE(isProtected(mountPoint.string())) << "outside the child it is a plain folder";
}

// Writes a file at an absolute path, making its folders; the path.
fs::path writeAt(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// What an action on `path` gave: "moved to …", "renamed to …", or the failure as scripts see it.
std::string outcomeOf(const std::function<std::string()>& action) {
    try {
        return "done " + action();
    } catch (const Failure& failure) {
        return failure.what();
    }
}

// Actions where a real tmpfs is mounted: in a child with a mount namespace of its own, so nothing
// stays mounted, and skipped where mounting is refused. The Trash of the home is the test's own.
class FileActionsMounts : public testing::Test {
protected:
    void SetUp() override { core::Lang::shared().setChoice("en"); }

    // Mounts a tmpfs at `at` in the child and runs `body` there; the test fails unless it answers
    // "ok".
    void withTmpfsAt(const fs::path& at, const std::function<std::string()>& body) {
        const auto outcome = test::runInChild([&]() -> std::string {
            if (const std::string why = test::enterPrivateMountNamespace(); !why.empty()) return "skip " + why;
            if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string("skip tmpfs mount: ") + std::strerror(errno);
            return body();
        });
        ASSERT_TRUE(outcome.succeeded) << outcome.output;
        if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
        EXPECT_EQ(outcome.output, "ok");
    }

    TempDir dir;
    test::EnvOverride data{"XDG_DATA_HOME", (dir / "data").string()};
};

// A tmpfs two levels below a folder: neither the folder nor the one between is moved or renamed,
// and the drive stays mounted with its files.
TEST_F(FileActionsMounts, AFolderThatHoldsAMountIsNeverMovedOrRenamed) {
    const fs::path folder = dir / "work/withmnt";
    const fs::path mountPoint = folder / "a/m";
    fs::create_directories(mountPoint);
    withTmpfsAt(mountPoint, [&]() -> std::string {
        const auto onDrive = writeAt(mountPoint / "song.mp3", "tune");
        std::string seen;
        for (const fs::path& item : {folder, folder / "a"}) {
            const std::string path = item.string();
            const std::string expected = Failure::protected_(path).what();
            const std::string trashed = outcomeOf([&] { return moveToTrash(path); });
            const std::string renamed = outcomeOf([&] { return changeName(path, "elsewhere"); });
            if (trashed != expected) seen += "trash of " + path + ": " + trashed + "\n";
            if (renamed != expected) seen += "rename of " + path + ": " + renamed + "\n";
        }
        const std::string inside = outcomeOf([&] { return changeName(onDrive.string(), "renamed.mp3"); });
        if (inside != "done " + (mountPoint / "renamed.mp3").string()) seen += "inside the drive: " + inside + "\n";
        if (!platform::isMountPoint(mountPoint.string())) seen += "the drive is no longer mounted there\n";
        if (test::readFile(mountPoint / "renamed.mp3") != "tune") seen += "the drive's file is gone\n";
        if (fs::exists(dir / "data/Trash/files")) seen += "something reached the Trash\n";
        return seen.empty() ? "ok" : seen;
    });
}

// A tmpfs mounted straight in a stand-in for /media: its root is protected, while a file and a
// folder at its top are renamed and go to that drive's own Trash.
TEST_F(FileActionsMounts, TheTopOfADriveMountedStraightInTheDriveFolderIsTheUsers) {
    const fs::path media = dir / "media";
    const fs::path drive = media / "USB";
    fs::create_directories(drive);
    const std::string driveFolder = media.string();
    const std::string_view driveFolders[] = {driveFolder};
    withTmpfsAt(drive, [&]() -> std::string {
        writeAt(drive / "song.mp3", "tune");
        writeAt(drive / "Photos/cat.jpg", "cat");
        writeAt(drive / "notes.txt", "notes");
        fs::create_directory(drive / "Old");
        const ProtectedPlaces places = ProtectedPlaces::read(driveFolders);
        const std::string trash = (drive / (".Trash-" + std::to_string(getuid())) / "files").string();
        const std::pair<std::string, std::string> cases[] = {
            {outcomeOf([&] { return moveToTrash(drive.string(), places); }),
             Failure::protected_(drive.string()).what()},
            {outcomeOf([&] { return changeName(drive.string(), "Stick", places); }),
             Failure::protected_(drive.string()).what()},
            {outcomeOf([&] { return moveToTrash((drive / "song.mp3").string(), places); }),
             "done " + trash + "/song.mp3"},
            {outcomeOf([&] { return moveToTrash((drive / "Photos").string(), places); }), "done " + trash + "/Photos"},
            {outcomeOf([&] { return changeName((drive / "notes.txt").string(), "read me.txt", places); }),
             "done " + (drive / "read me.txt").string()},
            {outcomeOf([&] { return changeName((drive / "Old").string(), "New", places); }),
             "done " + (drive / "New").string()},
        };
        std::string seen;
        for (const auto& [got, expected] : cases)
            if (got != expected) seen += "got " + got + ", expected " + expected + "\n";
        if (test::readFile(trash + "/Photos/cat.jpg") != "cat") seen += "the folder did not reach the drive's Trash\n";
        if (fs::exists(dir / "data/Trash")) seen += "the home Trash was used\n";
        return seen.empty() ? "ok" : seen;
    });
}

}  // namespace
}  // namespace quorvanta::FileActions
