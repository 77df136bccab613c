// Renaming on real files, then the refusals and fallbacks that need a file system that fails on
// purpose.
#include "file_actions/FileActions.h"

#include "QuorvantaCore/lang/Lang.h"
#include "platform/fs/FakeFileSystem.h"

#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace quorvanta::FileActions {
namespace {

namespace fs = std::filesystem;
using Op = platform::FakeFileSystem::Op;
using test::TempDir;

// These are the English texts that the failures carry after SetUp selects "en". The table compares
// them through shown() and description(), so a change in the wording fails the cases that use
// them.
const std::string kEmpty = "The name cannot be empty.";
const std::string kBadName = "The name cannot contain “/” and cannot be “.” or “..”.";
const std::string kTooLong = "The name is too long (255 bytes at most).";

// Appends `piece` `times` times. A count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Lists only the direct entries of `folder`, by file name. Sorting makes the comparison
// independent of directory order. The list also exposes any leftover link or placeholder, since
// that would be an extra name.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a rename gave: the new path, or the failure it threw.
using Result = std::variant<std::string, Failure>;

// Turns a thrown Failure into a value, so success and refusal compare the same way; any other
// exception still propagates. Tests pass a FakeFileSystem here to force errors or to record calls.
Result renamed(const std::string& path, std::string_view newName,
               platform::FileSystem& fs = platform::realFileSystem()) {
    try {
        return changeName(path, newName, fs);
    } catch (const Failure& failure) {
        return failure;
    }
}

// Reduces both kinds of result to one string, so a single EXPECT_EQ compares them and prints a
// readable mismatch. A path becomes "renamed to <path>"; a failure becomes its what() text.
std::string shown(const Result& result) {
    if (const auto* path = std::get_if<std::string>(&result)) return "renamed to " + *path;
    return std::get<Failure>(result).what();
}

class FileActionsRename : public testing::Test {
protected:
    // Each test starts from work/a.txt holding "alpha" and work/taken.txt holding "taken". The
    // language is set first so that the failure texts are the English ones.
    void SetUp() override {
        core::Lang::shared().setChoice("en");
        fs::create_directory(folder);
        item = dir.write("work/a.txt", "alpha").string();
        dir.write("work/taken.txt", "taken");
    }

    TempDir dir;
    // Initialised from `dir`, which must stay declared above it so that it is constructed first.
    fs::path folder = dir / "work";
    std::string item;
};

TEST_F(FileActionsRename, TableOfNames) {
    struct Case {
        std::string newName;
        Result expected;  // a name in the folder, or the failure
    };
    // "€" is three bytes in UTF-8, so 85 copies are exactly 255 bytes. Appending "x" gives 256
    // bytes, which is one over the limit.
    const std::string euros = repeated("€", 85);  // 255 bytes
    // Spaces are trimmed, including ideographic, no-break and em spaces, but line breaks are not.
    // "A.txt" counts as a new name on this case-sensitive file system. A name that trims to
    // nothing reports as empty, not as bad.
    const Case cases[] = {
        {"  b.txt\t", "b.txt"},
        {"\u3000b.txt", "b.txt"},
        {"\u00A0b.txt\u2003", "b.txt"},
        {euros, euros},
        {euros + "x", Failure::invalidName(kTooLong)},
        {std::string(256, 'x'), Failure::invalidName(kTooLong)},
        {"a:b.txt", "a:b.txt"},
        {"two\nlines", "two\nlines"},  // line breaks are not trimmed
        {"A.txt", "A.txt"},
        {"x/y", Failure::invalidName(kBadName)},
        {"/", Failure::invalidName(kBadName)},
        {std::string("x\0y", 3), Failure::invalidName(kBadName)},
        {".", Failure::invalidName(kBadName)},
        {"..", Failure::invalidName(kBadName)},
        {" .. ", Failure::invalidName(kBadName)},
        {"", Failure::invalidName(kEmpty)},
        {" \t\u3000", Failure::invalidName(kEmpty)},
        {"taken.txt", Failure::exists("taken.txt")},
        {"\ttaken.txt ", Failure::exists("taken.txt")},
    };
    // Each successful case is renamed back at the end, so every case starts from the same two
    // files.
    for (const auto& c : cases) {
        SCOPED_TRACE("new name \"" + c.newName + "\"");
        const Result result = renamed(item, c.newName);
        if (const auto* name = std::get_if<std::string>(&c.expected)) {
            const std::string target = (folder / *name).string();
            // ASSERT ends the test at the first wrong rename, before the rename back would act on
            // a path that may not exist.
            ASSERT_EQ(shown(result), shown(Result(target)));
            EXPECT_EQ(test::readFile(target), "alpha");
            EXPECT_FALSE(fs::exists(item));
            fs::rename(target, item);
        } else {
            EXPECT_EQ(shown(result), shown(c.expected));
            // The get_if guard avoids bad_variant_access when a failure was expected but the
            // rename succeeded. That case then compares "" with the expected description.
            EXPECT_EQ(std::get_if<Failure>(&result) ? std::get<Failure>(result).description() : "",
                      std::get<Failure>(c.expected).description());
            EXPECT_EQ(test::readFile(item), "alpha");
        }
        // Every case, whether renamed or refused, must leave taken.txt untouched and the folder
        // holding exactly the two names.
        EXPECT_EQ(test::readFile(folder / "taken.txt"), "taken");
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a.txt", "taken.txt"}));
    }
}

TEST_F(FileActionsRename, SameNameTouchesNothing) {
    // The inode number and change time are recorded before the calls. If the file were replaced or
    // renamed onto itself, one of them could change.
    struct statx before {};
    ASSERT_EQ(statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_CTIME, &before), 0);
    platform::FakeFileSystem fake;
    // Both spellings trim to "a.txt", the current name, so neither may reach a rename call.
    for (const std::string newName : {"a.txt", " a.txt\t"}) {
        EXPECT_EQ(shown(renamed(item, newName, fake)), shown(Result(item))) << newName;
        // The "./" form is standardised, and the result is the plain item path, not the text that
        // was passed in.
        EXPECT_EQ(shown(renamed(dir.path().string() + "/work/./a.txt", newName, fake)), shown(Result(item)));
    }
    for (const auto& call : fake.calls()) {
        EXPECT_NE(call.op, Op::rename);
        EXPECT_NE(call.op, Op::renameNoReplace);
    }
    struct statx after {};
    ASSERT_EQ(statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_CTIME, &after), 0);
    // Comparing down to nanoseconds shows that not even the change time moved.
    EXPECT_EQ(after.stx_ino, before.stx_ino);
    EXPECT_EQ(after.stx_ctime.tv_sec, before.stx_ctime.tv_sec);
    EXPECT_EQ(after.stx_ctime.tv_nsec, before.stx_ctime.tv_nsec);
}

TEST_F(FileActionsRename, FoldersLinksMissingAndProtectedItems) {
    fs::create_directory(folder / "sub");
    dir.write("work/sub/inner.txt", "inner");
    // Renaming a folder carries its contents: inner.txt is read back under the new name.
    EXPECT_EQ(shown(renamed((folder / "sub").string(), "renamed")), shown(Result((folder / "renamed").string())));
    EXPECT_EQ(test::readFile(folder / "renamed/inner.txt"), "inner");

    // A link is renamed itself; what it points at keeps its name.
    fs::create_symlink(item, folder / "link");
    EXPECT_EQ(shown(renamed((folder / "link").string(), "link2")), shown(Result((folder / "link2").string())));
    EXPECT_TRUE(fs::is_symlink(folder / "link2"));
    EXPECT_EQ(test::readFile(item), "alpha");

    const std::string gone = (folder / "gone.txt").string();
    const Result missing = renamed(gone, "b.txt");
    EXPECT_EQ(shown(missing), shown(Failure::missing(gone)));
    EXPECT_EQ(std::get<Failure>(missing).description(), "“gone.txt” no longer exists.");
    // A path below a regular file fails with ENOTDIR, and this is reported as missing, just like
    // ENOENT.
    EXPECT_EQ(shown(renamed(item + "/below", "b.txt")), shown(Failure::missing(item + "/below")));  // ENOTDIR

    // HOME is redirected so that "~" expands into the temporary home.
    test::EnvOverride home("HOME", (dir / "home").string());
    fs::create_directories(dir / "home/Music");
    // All three spellings standardise to one protected folder. The failure names the expanded
    // path, not the text that was given.
    for (const auto& path : {(dir / "home/Music").string(), std::string("~/Music"), std::string("~/Music/")}) {
        const Result refused = renamed(path, "Musik");
        EXPECT_EQ(shown(refused), shown(Failure::protected_((dir / "home/Music").string()))) << path;
        EXPECT_EQ(std::get<Failure>(refused).description(),
                  "“Music” is a protected folder (drive, user, application or system folder) and is never changed "
                  "by Quorvanta.");
    }
    EXPECT_TRUE(fs::is_directory(dir / "home/Music"));
}

// A link among the parents, then "..": the kernel would resolve ".." from where the link leads,
// the check by text from where the link stands. The action follows the check.
TEST_F(FileActionsRename, ActsOnThePathItChecked) {
    // The layout is dir/x "outer", dir/a/x "inner", and lnk pointing to a/b. The kernel would
    // resolve lnk/.. to dir/a and so reach "inner"; standardising the text drops "lnk/.." and
    // reaches dir/x.
    fs::create_directories(dir / "a/b");
    dir.write("x", "outer");
    dir.write("a/x", "inner");
    fs::create_directory_symlink(dir / "a/b", dir / "lnk");
    const std::string path = (dir / "lnk/../x").string();

    EXPECT_EQ(shown(renamed(path, "y")), shown(Result((dir / "y").string())));
    EXPECT_EQ(test::readFile(dir / "y"), "outer");
    EXPECT_EQ(test::readFile(dir / "a/x"), "inner");
    EXPECT_FALSE(fs::exists(dir / "a/y"));

    // XDG_DATA_HOME points the home Trash into the temporary folder.
    test::EnvOverride data("XDG_DATA_HOME", (dir / "data").string());
    // The file goes back under its old name, so that moveToTrash gets the same path text as the
    // rename.
    fs::rename(dir / "y", dir / "x");
    const std::string inTrash = moveToTrash(path);
    EXPECT_EQ(test::readFile(inTrash), "outer");
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(test::readFile(dir / "a/x"), "inner");
}

// The file system refuses RENAME_NOREPLACE as NFS, CIFS and FUSE file systems do (EINVAL) and as
// a kernel without the call does (ENOSYS): a file is linked and unlinked; where there are no hard
// links, and for a folder, the new name is reserved by an empty placeholder made exclusively and
// the item renamed onto it. Nothing that exists is ever replaced, an empty folder included.
TEST_F(FileActionsRename, ExclusiveRenameUnsupported) {
    fs::create_directory(folder / "sub");
    dir.write("work/sub/inner.txt", "inner");
    fs::create_directory(folder / "empty");
    const std::string sub = (folder / "sub").string();
    const std::string target = (folder / "b.txt").string();
    const std::string folderTarget = (folder / "dir").string();
    // The names expected in the folder after any refused or failed case.
    const std::vector<std::string> before = {"a.txt", "empty", "sub", "taken.txt"};
    struct Case {
        const char* what;
        std::string path;
        std::string newName;
        std::vector<std::tuple<Op, std::string, int>> failures;  // a call, a path it touches, its errno
        Result expected;
        std::vector<std::string> namesAfter;
        bool reserving;  // a placeholder was to take the new name first
    };
    // In "the unlink fails" the link is already made when the unlink fails, yet the names end as
    // before: the new link has to be removed again. Likewise, a placeholder whose rename fails
    // must be removed again.
    const Case cases[] = {
        {"a file is linked and unlinked", item, "b.txt", {}, target, {"b.txt", "empty", "sub", "taken.txt"}, false},
        {"the link refuses an existing name", item, "taken.txt", {}, Failure::exists("taken.txt"), before, false},
        {"a folder is renamed onto a reserved name",
         sub,
         "dir",
         {},
         folderTarget,
         {"a.txt", "dir", "empty", "taken.txt"},
         true},
        {"a folder never replaces an empty folder", sub, "empty", {}, Failure::exists("empty"), before, true},
        {"a folder never replaces a file", sub, "taken.txt", {}, Failure::exists("taken.txt"), before, true},
        {"no hard links",
         item,
         "b.txt",
         {{Op::link, item, EPERM}},
         target,
         {"b.txt", "empty", "sub", "taken.txt"},
         true},
        {"no hard links through FUSE",
         item,
         "b.txt",
         {{Op::link, item, ENOSYS}},
         target,
         {"b.txt", "empty", "sub", "taken.txt"},
         true},
        {"no hard links and the name is taken",
         item,
         "taken.txt",
         {{Op::link, item, EPERM}},
         Failure::exists("taken.txt"),
         before,
         true},
        {"the unlink fails",
         item,
         "b.txt",
         {{Op::unlink, item, EBUSY}},
         Failure::system("Cannot rename: Device or resource busy."),
         before,
         false},
        {"the rename onto the reserved name fails",
         item,
         "b.txt",
         {{Op::link, item, EPERM}, {Op::rename, item, EACCES}},
         Failure::system("Cannot rename: Permission denied."),
         before,
         true},
        {"the folder's rename onto the reserved name fails",
         sub,
         "dir",
         {{Op::rename, sub, EACCES}},
         Failure::system("Cannot rename: Permission denied."),
         before,
         true},
        {"the name cannot be reserved",
         item,
         "b.txt",
         {{Op::link, item, EPERM}, {Op::open, target, EACCES}},
         Failure::system("Cannot rename: Permission denied."),
         before,
         true},
    };
    // All twelve cases run under both refusals, 24 runs in all. Each run uses a fresh fake, so no
    // forced failure carries over.
    for (const int refusal : {EINVAL, ENOSYS}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", the flag refused with errno " + std::to_string(refusal));
            platform::FakeFileSystem fake;
            // The exclusive rename is forced to fail with `refusal`, which pushes every case onto
            // the fallback paths.
            fake.fail(Op::renameNoReplace, folder.string(), refusal);
            for (const auto& [op, path, error] : c.failures) fake.fail(op, path, error);
            const std::string newPath = (folder / c.newName).string();
            EXPECT_EQ(shown(renamed(c.path, c.newName, fake)), shown(c.expected));
            EXPECT_EQ(namesIn(folder), c.namesAfter);
            // An open or mkdir on the new path is the sign that a placeholder was tried. It must
            // match the case's `reserving` flag.
            EXPECT_EQ(fake.called(Op::open, newPath) || fake.called(Op::mkdir, newPath), c.reserving);
            EXPECT_EQ(test::readFile(folder / "taken.txt"), "taken");
            // No path may write into, replace or remove the empty folder.
            EXPECT_TRUE(fs::is_empty(folder / "empty"));
            // Successful cases are renamed back, so the next case starts again from `before`.
            if (fs::exists(target)) fs::rename(target, item);
            if (fs::exists(folderTarget)) fs::rename(folderTarget, sub);
            EXPECT_EQ(test::readFile(item), "alpha");
            EXPECT_EQ(test::readFile(folder / "sub/inner.txt"), "inner");
        }
    }
}

TEST_F(FileActionsRename, CaseOnlyRenames) {
    // The same item under another letter case, as a case-insensitive file system answers: the
    // plain rename() changes the case in place.
    platform::FakeFileSystem alias;
    // The fake reports "A.txt" as the same item as a.txt, as a case-insensitive file system would.
    alias.pretendAlias((folder / "A.txt").string(), item);
    EXPECT_EQ(shown(renamed(item, "A.txt", alias)), shown(Result((folder / "A.txt").string())));
    // A case-only change goes through plain rename, because the exclusive rename would see the new
    // name as taken.
    EXPECT_TRUE(alias.called(Op::rename, item));
    EXPECT_FALSE(alias.called(Op::renameNoReplace, item));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"A.txt", "taken.txt"}));
    fs::rename(folder / "A.txt", item);

    // Two hard links "a.txt" and "A.txt" on a case-sensitive file system are the same item too,
    // but rename() between them would do nothing and report success.
    ASSERT_EQ(link(item.c_str(), (folder / "A.txt").c_str()), 0);
    platform::FakeFileSystem links;
    EXPECT_EQ(shown(renamed(item, "A.txt", links)), shown(Failure::exists("A.txt")));
    // Only lstat and listFolder may be called, so the refusal is reached before anything on disk
    // changes.
    for (const auto& call : links.calls())
        EXPECT_TRUE(call.op == Op::lstat || call.op == Op::listFolder) << "a call that changes something";
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"A.txt", "a.txt", "taken.txt"}));

    // Another name of the same item that differs by more than case is an existing name.
    EXPECT_EQ(shown(renamed(item, "other.txt")), shown(Result((folder / "other.txt").string())));
    ASSERT_EQ(link((folder / "other.txt").c_str(), item.c_str()), 0);
    // Sharing an inode excuses a case-only difference but nothing more, so "other.txt" is refused
    // as an existing name.
    EXPECT_EQ(shown(renamed(item, "other.txt")), shown(Failure::exists("other.txt")));
}

TEST_F(FileActionsRename, ItemThatCannotBeExamined) {
    struct Case {
        int error;
        Result rename;
        std::string trash;
    };
    // ENOENT and ENOTDIR mean the item is missing for both actions. Other errors become system
    // failures with the errno text; the rename text ends with a full stop, and the Trash text has
    // none. An empty `trash` stands for the missing case.
    const Case cases[] = {
        {EACCES, Failure::system("Cannot rename: Permission denied."), "Cannot move to the Trash: Permission denied"},
        {ELOOP, Failure::system("Cannot rename: Too many levels of symbolic links."),
         "Cannot move to the Trash: Too many levels of symbolic links"},
        {ENAMETOOLONG, Failure::system("Cannot rename: File name too long."),
         "Cannot move to the Trash: File name too long"},
        {ENOENT, Failure::missing(item), ""},
        {ENOTDIR, Failure::missing(item), ""},
    };
    for (const auto& c : cases) {
        platform::FakeFileSystem fake;
        // Only the lstat of the item fails, so the actions cannot examine it.
        fake.fail(Op::lstat, item, c.error);
        EXPECT_EQ(shown(renamed(item, "b.txt", fake)), shown(c.rename)) << c.error;
        try {
            moveToTrash(item, fake);
            // If moveToTrash returns instead of throwing, the item was trashed, and that counts as
            // an error of its own.
            ADD_FAILURE() << "trashed despite errno " << c.error;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, c.trash.empty() ? Failure::missing(item) : Failure::system(c.trash)) << failure.what();
        }
        // Neither refusal may move or change the file.
        EXPECT_EQ(test::readFile(item), "alpha");
    }
}

}  // namespace
}  // namespace quorvanta::FileActions
