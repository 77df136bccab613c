// The Trash on real files: the home trash in the run's own XDG_DATA_HOME (each test its own), the
// top-directory trash on a folder that a FakeFileSystem presents as a mount of its own, and
// trash-list (trash-cli) reading what was written.
#include "platform/fs/FakeFileSystem.h"
#include "platform/fs/XdgDirs.h"
#include "platform/trash/Trash.h"
#include "platform/trash/TrashInfo.h"
#include "platform/trash/TrashName.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using Op = FakeFileSystem::Op;
using Status = TrashOutcome::Status;
using quorvanta::test::EnvOverride;
using quorvanta::test::TempDir;

constexpr double kWhen = 1'700'000'000.0;  // 2023-11-14 22:13:20 UTC

// Local time as the test says, for the life of the object.
class TimeZone {
public:
    // Setting TZ alone does not change how local time is computed until tzset() reads it again, so
    // both the constructor and the destructor call it after changing the variable.
    explicit TimeZone(const char* tz) : tz_(std::in_place, "TZ", tz) { tzset(); }
    ~TimeZone() {
        // The override has to end before tzset() runs, so that tzset() reads the restored TZ. With
        // the other order the process would stay in the test's zone after the object is gone.
        tz_.reset();
        tzset();
    }

private:
    // Held in an optional so the destructor can end the override at a point of its own choosing,
    // ahead of tzset(), rather than after the destructor body has run.
    std::optional<EnvOverride> tz_;
};

// Resolves symbolic links and throws when the path does not exist. The expected Path= lines are
// built from the resolved folder, so a temporary folder reached through a link still matches what
// the Trash writes.
std::string realFolder(const fs::path& path) { return fs::canonical(path).string(); }

// A test's own home trash: XDG_DATA_HOME points into its temporary folder while it runs.
struct HomeTrashFixture {
    // Members are set up in declaration order. dir comes first because the XDG_DATA_HOME value
    // below is built from its path.
    TempDir dir;
    EnvOverride data{"XDG_DATA_HOME", (dir / "data").string()};
    // UTC and a clock fixed at kWhen make every DeletionDate line the same on any machine and at
    // any time of day.
    TimeZone zone{"UTC"};
    FakeClock clock{kWhen};

    // Calls xdgDataHome() on each use, so it gives the folder under the override that this fixture
    // set.
    fs::path trashFolder() const { return xdgDataHome() / "Trash"; }
    // The real file system is the default. Tests pass a FakeFileSystem instead to make chosen
    // calls fail or to present a folder as a mount. The current user id goes to the Trash with the
    // folder and the clock.
    Trash trash(FileSystem& fs = realFileSystem()) const { return Trash(fs, clock, trashFolder().string(), getuid()); }
};

// An info file is named after the item's name in "files/" plus ".trashinfo", so a renamed item
// such as "a.2.txt" has "a.2.txt.trashinfo".
std::string infoOf(const fs::path& trashFolder, const std::string& name) {
    return quorvanta::test::readFile(trashFolder / "info" / (name + ".trashinfo"));
}

// Unreserved characters and '/' stay as they are, and every other byte becomes %XX in upper-case
// hex. The two UTF-8 bytes of "Ä" give two escapes, the byte 0xff gives %FF, and a relative path
// is encoded without being made absolute.
TEST(TrashInfo, PathIsPercentEncodedByteByByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/a.txt", "/home/me/a.txt"},
        {"/a b/c", "/a%20b/c"},
        {"/100%", "/100%25"},
        {"/x\xff"
         "y",
         "/x%FFy"},
        {"/Ä", "/%C3%84"},
        {"/-._~AZaz09", "/-._~AZaz09"},
        {"/#?&=+:;,", "/%23%3F%26%3D%2B%3A%3B%2C"},
        {"rel/x", "rel/x"},
    };
    // The streamed path names the failing row, because the loop would otherwise report only the
    // two strings compared.
    for (const auto& [path, encoded] : cases) EXPECT_EQ(percentEncodePath(path), encoded) << path;
}

// The result drops fractional seconds: kWhen + 0.9 prints the same second as kWhen. The last check
// uses the real clock and tests only the shape of the text, because its value changes from run to
// run.
TEST(TrashInfo, DeletionDateIsLocalTime) {
    {
        TimeZone zone("UTC");
        EXPECT_EQ(deletionDate(kWhen), "2023-11-14T22:13:20");
        EXPECT_EQ(deletionDate(kWhen + 0.9), "2023-11-14T22:13:20");
    }
    {
        TimeZone zone("UTC-2");  // two hours east of Greenwich
        EXPECT_EQ(deletionDate(kWhen), "2023-11-15T00:13:20");
    }
    EXPECT_THAT(deletionDate(realClock().wallSeconds()),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

TEST(TrashName, ChoicesNumberBeforeTheExtensionAndFitTheInfoName) {
    // The euro sign is three bytes in UTF-8. Eighty-three of them plus ".txt" make 253 bytes,
    // which is too long for an info name.
    const std::string euro = "\xE2\x82\xAC";
    std::string euros83;
    for (int i = 0; i < 83; ++i) euros83 += euro;
    std::string euros80;
    for (int i = 0; i < 80; ++i) euros80 += euro;
    struct Case {
        std::string name;
        unsigned number;
        std::string expected;
    };
    // A name plus ".trashinfo" (10 bytes) has to fit in 255 bytes, so a name may be at most 245
    // bytes. A 250-byte "x….txt" keeps 241 x's, and choice 2 adds ".2", leaving 239. The number
    // goes before the last extension, and a leading dot, as in ".profile", does not start one. For
    // "a." plus 250 y's, the name is cut to 245 bytes from the end.
    const Case cases[] = {
        {"a.txt", 1, "a.txt"},
        {"a.txt", 2, "a.2.txt"},
        {"archive.tar.gz", 3, "archive.tar.3.gz"},
        {".profile", 2, ".profile.2"},
        {"noext", 12, "noext.12"},
        {"folder.d", 2, "folder.2.d"},
        {std::string(245, 'x'), 1, std::string(245, 'x')},
        {std::string(246, 'x') + ".txt", 1, std::string(241, 'x') + ".txt"},
        {std::string(246, 'x') + ".txt", 2, std::string(239, 'x') + ".2.txt"},
        {euros83 + ".txt", 1, euros80 + ".txt"},  // 241 bytes of stem hold 80 whole "€"
        {"a." + std::string(250, 'y'), 1, "a." + std::string(243, 'y')},
    };
    for (const auto& c : cases) {
        const std::string chosen = trashName(c.name, c.number);
        EXPECT_EQ(chosen, c.expected) << c.name.size() << "-byte name, choice " << c.number;
        // Checked for every row apart from the exact string, so the byte limit holds even where a
        // row's expected name would be wrong.
        EXPECT_LE(chosen.size() + std::string_view(".trashinfo").size(), 255u) << chosen;
    }
}

TEST(Trash, InfoFileIsByteExact) {
    HomeTrashFixture f;
    // The name holds a space, a percent sign and the non-UTF-8 byte 0xff, and each one must be
    // escaped in Path=.
    const std::string name = "My Notes 100%\xff.txt";
    const auto item = f.dir.write("docs/" + name, "notes");
    const std::string folder = realFolder(f.dir / "docs");
    // The expected Path= below joins the folder without encoding it, so the test holds only while
    // the folder's own name needs no escapes.
    ASSERT_EQ(percentEncodePath(folder), folder) << "the temporary folder's name would need encoding";

    const TrashOutcome outcome = f.trash().trashItem(item.string());
    ASSERT_EQ(outcome.status, Status::moved) << outcome.error;
    EXPECT_EQ(outcome.trashedPath, (f.trashFolder() / "files" / name).string());
    EXPECT_EQ(infoOf(f.trashFolder(), name),
              "[Trash Info]\nPath=" + folder + "/My%20Notes%20100%25%FF.txt\nDeletionDate=2023-11-14T22:13:20\n");
    EXPECT_EQ(quorvanta::test::readFile(outcome.trashedPath), "notes");
    // symlink_status does not follow links, so this checks that the item itself is gone, not
    // whatever it might point to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    // The Trash folder and its "files" and "info" folders are each expected to be private to the
    // user (mode 0700).
    for (const char* sub : {"", "files", "info"}) EXPECT_EQ(test::fileMode(f.trashFolder() / sub), 0700u) << sub;
}

TEST(Trash, HomeTrashTakesSameNamesFoldersAndLongNames) {
    HomeTrashFixture f;
    const auto first = f.dir.write("one/a.txt", "first");
    const auto second = f.dir.write("two/a.txt", "second");
    f.dir.write("tree/sub/deep.txt", "deep");
    const std::string longName = std::string(246, 'n') + ".txt";  // 250 bytes
    const auto longItem = f.dir.write(longName, "long");
    const fs::path files = f.trashFolder() / "files";

    // One Trash serves every row, in order. The second "a.txt" only becomes "a.2.txt" because the
    // first already holds "a.txt" in "files/".
    auto trash = f.trash();
    // Path= keeps the original name, while the name in "files/" may have a number added or be
    // shortened. The 250-byte name is cut to 241 bytes plus ".txt", and the whole folder "tree"
    // moves along with what it contains.
    const struct {
        fs::path item;
        std::string trashName;
        std::string originalName;
    } rows[] = {
        {first, "a.txt", "one/a.txt"},
        {second, "a.2.txt", "two/a.txt"},
        {f.dir / "tree", "tree", "tree"},
        {longItem, std::string(241, 'n') + ".txt", longName},
    };
    for (const auto& row : rows) {
        const TrashOutcome outcome = trash.trashItem(row.item.string());
        ASSERT_EQ(outcome.status, Status::moved) << row.item << ": errno " << outcome.error;
        EXPECT_EQ(outcome.trashedPath, (files / row.trashName).string());
        EXPECT_FALSE(fs::exists(fs::symlink_status(row.item))) << row.item;
        EXPECT_THAT(infoOf(f.trashFolder(), row.trashName),
                    testing::HasSubstr("\nPath=" + realFolder(f.dir.path()) + "/" + row.originalName + "\n"));
    }
    EXPECT_EQ(quorvanta::test::readFile(files / "a.txt"), "first");
    EXPECT_EQ(quorvanta::test::readFile(files / "a.2.txt"), "second");
    EXPECT_EQ(quorvanta::test::readFile(files / "tree/sub/deep.txt"), "deep");
}

TEST(Trash, OrphanInFilesMovesOnToTheNextName) {
    HomeTrashFixture f;
    // XDG_DATA_HOME is dir/data, so this puts a file in the home trash's "files/" with no matching
    // info file.
    f.dir.write("data/Trash/files/a.txt", "orphan");
    const auto item = f.dir.write("a.txt", "new");
    const TrashOutcome outcome = f.trash().trashItem(item.string());
    ASSERT_EQ(outcome.status, Status::moved) << outcome.error;
    // The orphan is not replaced: the name moves on to the next choice, and only that choice gets
    // an info file.
    EXPECT_EQ(outcome.trashedPath, (f.trashFolder() / "files/a.2.txt").string());
    EXPECT_EQ(quorvanta::test::readFile(f.trashFolder() / "files/a.txt"), "orphan");
    EXPECT_EQ(quorvanta::test::folderNames(f.trashFolder() / "info"), std::vector<std::string>{"a.2.txt.trashinfo"});
}

TEST(Trash, FailedMoveLeavesNoInfoFileAndTheItemInPlace) {
    HomeTrashFixture f;
    const auto item = f.dir.write("a.txt", "stay");
    FakeFileSystem fake;
    // Only the final move fails. Every step before it, making the folders and writing the info
    // file, really runs on disk.
    fake.fail(Op::renameNoReplace, item.string(), EACCES);
    const TrashOutcome outcome = f.trash(fake).trashItem(item.string());
    EXPECT_EQ(outcome.status, Status::failed);
    EXPECT_EQ(outcome.error, EACCES);
    EXPECT_EQ(quorvanta::test::readFile(item), "stay");
    // Shows that the info file was opened before the move. Its absence on the next line therefore
    // means it was removed after the failure, not that it was never written.
    EXPECT_TRUE(fake.called(Op::open, (f.trashFolder() / "info/a.txt.trashinfo").string()));
    EXPECT_EQ(quorvanta::test::folderNames(f.trashFolder() / "info"), std::vector<std::string>{});
    EXPECT_EQ(quorvanta::test::folderNames(f.trashFolder() / "files"), std::vector<std::string>{});
}

TEST(Trash, MissingItemIsReportedBeforeAnyTrashFolderIsMade) {
    HomeTrashFixture f;
    FakeFileSystem fake;
    // The item does not exist. The status is expected before any folder is made, so the fake's log
    // may hold no mkdir call.
    const TrashOutcome outcome = f.trash(fake).trashItem((f.dir / "gone.txt").string());
    EXPECT_EQ(outcome.status, Status::missing);
    EXPECT_FALSE(fs::exists(f.trashFolder()));
    for (const auto& call : fake.calls()) EXPECT_NE(call.op, Op::mkdir) << call.path;

    const auto file = f.dir.write("file", "x");
    // A path below a regular file fails with ENOTDIR, and that too counts as a missing item, not
    // as a failure.
    EXPECT_EQ(f.trash().trashItem((file / "below").string()).status, Status::missing);  // ENOTDIR
    EXPECT_FALSE(fs::exists(f.trashFolder()));
}

TEST(Trash, RefusesPathsThatNameNoItem) {
    HomeTrashFixture f;
    // Empty, the root, relative paths, and paths ending in ".." or "." name no item that can be
    // moved, and each is refused with EINVAL before any Trash folder is made.
    for (const std::string path : {"", "/", "relative/a.txt", "/x/..", "/x/."}) {
        const TrashOutcome outcome = f.trash().trashItem(path);
        EXPECT_EQ(outcome.status, Status::failed) << path;
        EXPECT_EQ(outcome.error, EINVAL) << path;
    }
    EXPECT_FALSE(fs::exists(f.trashFolder()));
}

// A folder that the fake file system presents as the top folder of another drive.
struct TopFixture : HomeTrashFixture {
    FakeFileSystem fake;
    // Built from the base's dir, which is set up before this member because base classes come
    // first.
    fs::path top = dir / "drive";
    std::string uid = std::to_string(getuid());

    TopFixture() {
        fs::create_directory(top);
        // Gives top a device and mount identity that differs from the rest of the temporary
        // folder, so only items under it are treated as lying on another drive.
        fake.pretendMount(top.string(), 250, 1, 987'654);
    }
    // Each call writes a fresh file with the content "x" below the drive's top folder.
    fs::path item(const std::string& relative = "sub/x.txt") const { return dir.write("drive/" + relative, "x"); }
    // The drive's shared ".Trash", sticky and open to every user, as an administrator sets it up.
    void sharedStickyTrash() const {
        fs::create_directory(top / ".Trash");
        // Sticky bit plus read, write and search for everyone, which is the form a shared ".Trash"
        // must have to be used.
        ASSERT_EQ(chmod((top / ".Trash").c_str(), 01777), 0);
    }
};

// With no ".Trash" on the drive, the user's own ".Trash-<uid>" is made. Its Path= is relative to
// the drive's top folder, and the home trash is not touched.
TEST(TrashTopDirectory, SecondMethodFolderIsMadeForTheUser) {
    TopFixture f;
    const auto item = f.item();
    const TrashOutcome outcome = f.trash(f.fake).trashItem(item.string());
    ASSERT_EQ(outcome.status, Status::moved) << outcome.error;
    const fs::path own = f.top / (".Trash-" + f.uid);
    EXPECT_EQ(outcome.trashedPath, (own / "files/x.txt").string());
    EXPECT_EQ(test::fileMode(own), 0700u);
    EXPECT_EQ(quorvanta::test::readFile(own / "info/x.txt.trashinfo"),
              "[Trash Info]\nPath=sub/x.txt\nDeletionDate=2023-11-14T22:13:20\n");
    EXPECT_FALSE(fs::exists(f.trashFolder())) << "the home trash was made for an item on another drive";
}

// A sticky ".Trash" takes the item under its "<uid>" subfolder, and the user's own ".Trash-<uid>"
// is then never made.
TEST(TrashTopDirectory, SharedStickyFolderComesFirst) {
    TopFixture f;
    f.sharedStickyTrash();
    const TrashOutcome outcome = f.trash(f.fake).trashItem(f.item().string());
    ASSERT_EQ(outcome.status, Status::moved) << outcome.error;
    EXPECT_EQ(outcome.trashedPath, (f.top / ".Trash" / f.uid / "files/x.txt").string());
    EXPECT_EQ(test::fileMode(f.top / ".Trash" / f.uid), 0700u);
    EXPECT_FALSE(fs::exists(f.top / (".Trash-" + f.uid)));
}

TEST(TrashTopDirectory, SharedFolderWithoutStickyBitOrAsLinkIsPassedOver) {
    // Two shared folders that must be passed over: a link to a sticky folder, and a real folder
    // without the sticky bit. Each must get nothing written into it.
    for (const bool asLink : {false, true}) {
        TopFixture f;
        if (asLink) {
            fs::create_directory(f.dir / "elsewhere");
            ASSERT_EQ(chmod((f.dir / "elsewhere").c_str(), 01777), 0);
            fs::create_directory_symlink(f.dir / "elsewhere", f.top / ".Trash");
        } else {
            fs::create_directory(f.top / ".Trash");
            ASSERT_EQ(chmod((f.top / ".Trash").c_str(), 0777), 0);
        }
        const TrashOutcome outcome = f.trash(f.fake).trashItem(f.item().string());
        ASSERT_EQ(outcome.status, Status::moved) << outcome.error;
        EXPECT_EQ(outcome.trashedPath, (f.top / (".Trash-" + f.uid) / "files/x.txt").string())
            << (asLink ? "link" : "not sticky");
        EXPECT_EQ(quorvanta::test::folderNames(asLink ? f.dir / "elsewhere" : f.top / ".Trash"),
                  std::vector<std::string>{});
    }
}

TEST(TrashTopDirectory, UnusableTopTrashMeansNoTrash) {
    struct Case {
        const char* what;
        std::function<void(TopFixture&)> arrange;
    };
    // Each case makes the drive's own trash unusable. The outcome is expected to be noTrash, with
    // no fallback to the home trash, the item left in place and nothing written into any info
    // folder.
    const Case cases[] = {
        {"own folder owned by another user",
         [](TopFixture& f) {
             fs::create_directory(f.top / (".Trash-" + f.uid));
             // Only the fake reports the other owner; on disk the folder still belongs to the
             // user.
             f.fake.pretendOwner((f.top / (".Trash-" + f.uid)).string(), getuid() + 1);
         }},
        {"own folder is a link",
         [](TopFixture& f) {
             fs::create_directory(f.dir / "elsewhere");
             fs::create_directory_symlink(f.dir / "elsewhere", f.top / (".Trash-" + f.uid));
         }},
        {"own folder is a file", [](TopFixture& f) { f.dir.write("drive/.Trash-" + f.uid, ""); }},
        {"read-only drive", [](TopFixture& f) { f.fake.fail(Op::mkdir, f.top.string(), EROFS); }},
        {"read-only at the move", [](TopFixture& f) { f.fake.fail(Op::renameNoReplace, f.top.string(), EROFS); }},
        {"another device at the move", [](TopFixture& f) { f.fake.fail(Op::renameNoReplace, f.top.string(), EXDEV); }},
    };
    for (const auto& c : cases) {
        TopFixture f;
        const auto item = f.item();
        c.arrange(f);
        const TrashOutcome outcome = f.trash(f.fake).trashItem(item.string());
        EXPECT_EQ(outcome.status, Status::noTrash) << c.what << ": errno " << outcome.error;
        EXPECT_EQ(quorvanta::test::readFile(item), "x") << c.what;
        EXPECT_EQ(quorvanta::test::folderNames(f.top / (".Trash-" + f.uid) / "info"), std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(quorvanta::test::folderNames(f.dir / "elsewhere"), std::vector<std::string>{}) << c.what;
    }
}

TEST(TrashTopDirectory, HomeTrashOnAnotherMountOfTheSameDeviceGoesOnToTheTopTrash) {
    TopFixture f;
    // The drive is presented as the home trash's own device and mount, but the rename into the
    // home trash crosses mounts (a bind mount): the drive's own Trash takes the item.
    FileStatus home;
    // Reads the temporary folder's real device and mount id so that the fake can give the drive
    // the same identity.
    ASSERT_EQ(realFileSystem().stat(f.dir.path().string(), home), 0);
    FakeFileSystem fake;
    // A mount id the stat could not give is passed as 0.
    fake.pretendMount(f.top.string(), home.devMajor, home.devMinor, home.mountID.value_or(0));
    // The rename into the home trash fails as if crossing a bind mount. The Trash must then use
    // the drive's own trash and remove the home trash folders it made for the first attempt.
    fake.fail(Op::renameNoReplace, f.trashFolder().string(), EXDEV);
    const auto item = f.item();
    const TrashOutcome outcome = f.trash(fake).trashItem(item.string());
    ASSERT_EQ(outcome.status, Status::moved) << outcome.error;
    EXPECT_EQ(outcome.trashedPath, (f.top / (".Trash-" + f.uid) / "files/x.txt").string());
    EXPECT_FALSE(fs::exists(f.trashFolder())) << "the home trash made for the first attempt stayed";
}

// The drive's file system refuses RENAME_NOREPLACE (FUSE, NFS and CIFS answer EINVAL, an old
// kernel ENOSYS) and has no hard links, as an exFAT drive through FUSE: files and folders still
// reach the drive's Trash, and a name taken in "files/" still moves on to the next one.
TEST(TrashTopDirectory, MovesWhereTheNoReplaceFlagIsRefused) {
    for (const int refusal : {EINVAL, ENOSYS}) {
        SCOPED_TRACE("errno " + std::to_string(refusal));
        TopFixture f;
        // The rename that refuses to replace is turned down by the drive itself, and hard links
        // fail too, so the Trash must move without either.
        f.fake.fail(Op::renameNoReplace, f.top.string(), refusal);
        f.fake.fail(Op::link, f.top.string(), EPERM);
        const fs::path files = f.top / (".Trash-" + f.uid) / "files";
        // An orphan already holds "x.txt" in the drive's "files/". The name choice must still see
        // that it is taken and use "x.2.txt" instead of overwriting it.
        f.dir.write("drive/.Trash-" + f.uid + "/files/x.txt", "orphan");
        const auto file = f.item();
        f.dir.write("drive/album/track.mp3", "track");
        auto trash = f.trash(f.fake);
        const struct {
            fs::path item;
            fs::path trashed;
        } rows[] = {{file, files / "x.2.txt"}, {f.top / "album", files / "album"}};
        for (const auto& row : rows) {
            const TrashOutcome outcome = trash.trashItem(row.item.string());
            ASSERT_EQ(outcome.status, Status::moved) << row.item << ": errno " << outcome.error;
            EXPECT_EQ(outcome.trashedPath, row.trashed.string());
            EXPECT_FALSE(fs::exists(fs::symlink_status(row.item)));
        }
        EXPECT_EQ(quorvanta::test::readFile(files / "x.txt"), "orphan");
        EXPECT_EQ(quorvanta::test::readFile(files / "x.2.txt"), "x");
        EXPECT_EQ(quorvanta::test::readFile(files / "album/track.mp3"), "track");
        // Both the file and the folder get info files named after their final names in "files/".
        EXPECT_EQ(quorvanta::test::folderNames(files.parent_path() / "info"),
                  (std::vector<std::string>{"album.trashinfo", "x.2.txt.trashinfo"}));
    }
}

// A move that fails takes away the folders it made for it, and only those: Trash folders that were
// there before stay, and a folder made for a Trash that could not be used goes even when another
// Trash takes the item.
TEST(TrashTopDirectory, FailedAttemptsRemoveOnlyTheFoldersTheyMade) {
    struct Case {
        const char* what;
        bool onDrive;  // the item is on the pretended drive, else beside the home trash
        std::function<void(TopFixture&)> arrange;
        Status status;
        std::vector<std::string> present;  // below the test's folder, afterwards
        std::vector<std::string> absent;
    };
    // Paths relative to the test's folder for the user's own drive trash and for the user's folder
    // inside the shared ".Trash".
    const std::string own = "drive/.Trash-" + std::to_string(getuid());
    const std::string shared = "drive/.Trash/" + std::to_string(getuid());
    // A folder listed in present existed before the attempt, or holds the moved item. A folder
    // listed in absent was made by a failed attempt and must be removed again.
    const Case cases[] = {
        {"no home trash yet",
         false,
         [](TopFixture& f) { f.fake.fail(Op::renameNoReplace, f.trashFolder().string(), EACCES); },
         Status::failed,
         {},
         {"data"}},
        {"a home trash without its folders",
         false,
         [](TopFixture& f) {
             fs::create_directories(f.trashFolder());
             f.fake.fail(Op::renameNoReplace, f.trashFolder().string(), EACCES);
         },
         Status::failed,
         {"data/Trash"},
         {"data/Trash/files", "data/Trash/info"}},
        {"no drive trash yet",
         true,
         [](TopFixture& f) { f.fake.fail(Op::renameNoReplace, f.top.string(), EACCES); },
         Status::failed,
         {},
         {own}},
        {"a drive trash without its folders",
         true,
         [&](TopFixture& f) {
             fs::create_directory(f.dir / own);
             f.fake.fail(Op::renameNoReplace, f.top.string(), EACCES);
         },
         Status::failed,
         {own},
         {own + "/files", own + "/info"}},
        {"the shared drive trash cannot be used, the user's own fails too",
         true,
         [&](TopFixture& f) {
             f.sharedStickyTrash();
             // Making "files" inside the shared trash fails, so the shared trash cannot be used.
             // Its "<uid>" folder made for it must go, while ".Trash" itself stays because it was
             // there before.
             f.fake.fail(Op::mkdir, (f.dir / shared / "files").string(), EACCES);
             // The user's own trash is tried next and its move fails as well, so the
             // ".Trash-<uid>" made for that attempt must also go.
             f.fake.fail(Op::renameNoReplace, f.top.string(), EACCES);
         },
         Status::failed,
         {"drive/.Trash"},
         {shared, own}},
        {"the shared drive trash cannot be used, the user's own takes the item",
         true,
         [&](TopFixture& f) {
             f.sharedStickyTrash();
             f.fake.fail(Op::mkdir, (f.dir / shared / "files").string(), EACCES);
         },
         Status::moved,
         {"drive/.Trash", own + "/files/x.txt"},
         {shared}},
        {"the drive is read-only",
         true,
         [](TopFixture& f) { f.fake.fail(Op::mkdir, f.top.string(), EROFS); },
         Status::noTrash,
         {},
         {own}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TopFixture f;
        // An item that is not on the drive goes to the home trash, so cases with onDrive false
        // test the home trash folders.
        const fs::path item = c.onDrive ? f.item() : f.dir.write("home/x.txt", "x");
        c.arrange(f);
        const TrashOutcome outcome = f.trash(f.fake).trashItem(item.string());
        EXPECT_EQ(outcome.status, c.status) << "errno " << outcome.error;
        // Only a failed or refused move is expected to leave the item where it was.
        if (c.status != Status::moved) {
            EXPECT_EQ(quorvanta::test::readFile(item), "x");
        }
        for (const auto& path : c.present) EXPECT_TRUE(fs::exists(f.dir / path)) << path;
        for (const auto& path : c.absent) EXPECT_FALSE(fs::exists(f.dir / path)) << path;
    }
}

// A real second device: a tmpfs mounted in a child process with a mount namespace of its own,
// so nothing stays mounted; skipped where mounting is refused.
TEST(TrashTopDirectory, TmpfsMountGetsItsOwnTrash) {
    HomeTrashFixture f;
    const fs::path drive = f.dir / "drive";
    const fs::path readOnly = f.dir / "read-only";
    fs::create_directory(drive);
    fs::create_directory(readOnly);
    const std::string uid = std::to_string(getuid());
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        // A mount namespace of its own keeps the tmpfs mounts in this child. Failures return text
        // starting with "skip ", which the parent turns into a skipped test.
        if (unshare(CLONE_NEWNS) != 0) return std::string("skip unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // Makes every mount private, recursively, so the mounts below are not passed back to the
        // parent's namespace through shared propagation.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip making mounts private: ") + std::strerror(errno);
        if (mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        if (mount("tmpfs", readOnly.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip tmpfs mount: ") + std::strerror(errno);
        // The files are written while both mounts are still writable. Only after that is the
        // second mount remounted read-only.
        const auto item = f.dir.write("drive/sub/x.txt", "x");
        const auto stuck = f.dir.write("read-only/y.txt", "y");
        if (mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("skip read-only remount: ") + std::strerror(errno);

        auto trash = f.trash();
        const TrashOutcome moved = trash.trashItem(item.string());
        const fs::path own = drive / (".Trash-" + uid);
        if (moved.status != Status::moved) return "not moved, errno " + std::to_string(moved.error);
        if (moved.trashedPath != (own / "files/x.txt").string()) return "moved to " + moved.trashedPath;
        if (quorvanta::test::readFile(own / "info/x.txt.trashinfo") !=
            "[Trash Info]\nPath=sub/x.txt\nDeletionDate=2023-11-14T22:13:20\n")
            return "info file: " + quorvanta::test::readFile(own / "info/x.txt.trashinfo");
        if (fs::exists(f.trashFolder())) return "the home trash was made";

        // The read-only tmpfs is a device of its own where no trash folder can be made, so the
        // item is expected to stay with noTrash.
        const TrashOutcome refused = trash.trashItem(stuck.string());
        if (refused.status != Status::noTrash)
            return "read-only drive: not noTrash, errno " + std::to_string(refused.error);
        if (quorvanta::test::readFile(stuck) != "y") return "the item on the read-only drive moved";
        return "ok";
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    // rfind with position 0 tests whether the output starts with "skip "; the reason after that
    // prefix goes into the skip message.
    if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

// Looks for the program in each PATH folder in turn. With PATH "/usr/bin:/bin" it tries "/usr/bin"
// (up to the colon at 8), then "/bin" (up to the end, 13), then stops when at reaches 14. An empty
// field gives a path relative to the current folder.
std::optional<fs::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // When PATH is not set, a short list of common folders is used instead.
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= folders.size()) {
        const auto colon = std::min(folders.find(':', at), folders.size());
        const fs::path candidate = fs::path(folders.substr(at, colon - at)) / program;
        // Only an entry the user may execute counts; a non-executable file of that name is
        // skipped.
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    return std::nullopt;
}

// trash-list is used as an outside reader of the home trash. Two of the items are named "a.txt",
// so one of them is stored under another name, yet the listing must still show both original
// paths.
TEST(TrashOracle, TrashListShowsOriginalPathsAndDates) {
    const auto trashList = onPath("trash-list");
    ASSERT_TRUE(trashList) << "trash-list is missing (Debian package trash-cli; run scripts/install-deps)";
    HomeTrashFixture f;
    const auto plain = f.dir.write("a.txt", "1");
    const auto spaced = f.dir.write("with space 100%.txt", "2");
    const auto again = f.dir.write("other/a.txt", "3");
    auto trash = f.trash();
    for (const auto& item : {plain, spaced, again})
        ASSERT_EQ(trash.trashItem(item.string()).status, Status::moved) << item;

    test::RunOptions options;
    // The program gets the same XDG_DATA_HOME, so it reads this test's trash, and it gets UTC, so
    // it prints DeletionDate in the zone in which it was written.
    options.env = {{"XDG_DATA_HOME", xdgDataHome().string()}, {"TZ", "UTC"}};
    const auto result = test::runProgram(*trashList, {}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string folder = realFolder(f.dir.path());
    // Each listing line is expected as the date, a space, the time, a space and then the original
    // path, matching the fixed clock's DeletionDate.
    for (const auto& original : {folder + "/a.txt", folder + "/with space 100%.txt", folder + "/other/a.txt"})
        EXPECT_THAT(result.out, testing::HasSubstr("2023-11-14 22:13:20 " + original + "\n")) << result.out;
}

}  // namespace
}  // namespace quorvanta::platform
