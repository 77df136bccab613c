// Rename and Trash on a real exFAT drive mounted through FUSE, as desktops mount exFAT sticks:
// the file system refuses RENAME_NOREPLACE (EINVAL), has no hard links and folds letter case, and
// the item's Trash is the drive's own ".Trash-$uid". One mount serves every step: an image made
// here, mounted in a child process with a mount namespace of its own; skipped where the machine
// allows no FUSE mount.
#include "file_actions/FileActions.h"

#include "QuorvantaCore/lang/Lang.h"
#include "platform/fs/FakeFileSystem.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvanta::FileActions {
namespace {

namespace fs = std::filesystem;
using Op = platform::FakeFileSystem::Op;
using quorvanta::test::readFile;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return "{" + text + "}";
}

// What an action gave: the path it returned, or the text of its failure.
std::string actionResult(const std::function<std::string()>& action) {
    try {
        return action();
    } catch (const Failure& failure) {
        return "failure: " + failure.description();
    }
}

// The steps on the mounted drive, in order; each adds a line for what it found wrong.
std::string stepsOnDrive(const fs::path& drive) {
    std::ostringstream wrong;
    const auto expect = [&](const char* step, const std::string& got, const std::string& wanted) {
        if (got != wanted) wrong << step << ": got " << got << ", expected " << wanted << "\n";
    };
    const auto at = [&](const std::string& relative) { return (drive / relative).string(); };
    const std::string trash = ".Trash-" + std::to_string(getuid());
    const auto write = [&](const std::string& relative, const std::string& bytes) {
        fs::create_directories((drive / relative).parent_path());
        std::ofstream(drive / relative) << bytes;
    };
    write("a.txt", "alpha");
    write("taken.txt", "taken");
    write("docs/inner.txt", "inner");
    fs::create_directory(drive / "empty");
    const std::string before = joined({"a.txt", "docs", "empty", "taken.txt"});

    // A Trash attempt that fails at its last step leaves no Trash folder behind.
    platform::FakeFileSystem failing;
    failing.fail(Op::rename, drive.string(), EIO);
    expect("failed Trash", actionResult([&] { return moveToTrash(at("a.txt"), failing); }),
           "failure: Cannot move to the Trash: Input/output error");
    expect("failed Trash, the drive", joined(quorvanta::test::folderNames(drive)), before);
    expect("failed Trash, the item", readFile(drive / "a.txt"), "alpha");

    expect("rename", actionResult([&] { return changeName(at("a.txt"), "b.txt"); }), at("b.txt"));
    expect("rename, the item", readFile(drive / "b.txt"), "alpha");
    expect("rename onto a file", actionResult([&] { return changeName(at("b.txt"), "taken.txt"); }),
           "failure: There is already something named “taken.txt” here.");
    expect("rename onto a file, the file", readFile(drive / "taken.txt"), "taken");
    expect("rename onto a file, the item", readFile(drive / "b.txt"), "alpha");
    expect("case-only rename", actionResult([&] { return changeName(at("b.txt"), "B.txt"); }), at("B.txt"));
    expect("case-only rename, the drive", joined(quorvanta::test::folderNames(drive)),
           joined({"B.txt", "docs", "empty", "taken.txt"}));
    expect("case-only rename, the item", readFile(drive / "B.txt"), "alpha");

    expect("folder rename", actionResult([&] { return changeName(at("docs"), "papers"); }), at("papers"));
    expect("folder rename, inside", readFile(drive / "papers/inner.txt"), "inner");
    expect("folder onto an empty folder", actionResult([&] { return changeName(at("papers"), "empty"); }),
           "failure: There is already something named “empty” here.");
    expect("folder onto an empty folder, that folder", joined(quorvanta::test::folderNames(drive / "empty")), "{}");
    expect("case-only folder rename", actionResult([&] { return changeName(at("papers"), "Papers"); }), at("Papers"));
    expect("case-only folder rename, the drive", joined(quorvanta::test::folderNames(drive)),
           joined({"B.txt", "Papers", "empty", "taken.txt"}));

    // Into the drive's own Trash; "b.txt" meets "B.txt" there and takes the next name.
    const std::string files = trash + "/files/";
    expect("Trash", actionResult([&] { return moveToTrash(at("B.txt")); }), at(files + "B.txt"));
    expect("Trash, a folder", actionResult([&] { return moveToTrash(at("Papers")); }), at(files + "Papers"));
    write("b.txt", "second");
    expect("Trash, the same name in another case", actionResult([&] { return moveToTrash(at("b.txt")); }),
           at(files + "b.2.txt"));
    expect("Trash, the drive", joined(quorvanta::test::folderNames(drive)), joined({trash, "empty", "taken.txt"}));
    expect("Trash, its files", joined(quorvanta::test::folderNames(drive / files)),
           joined({"B.txt", "Papers", "b.2.txt"}));
    expect("Trash, the moved items",
           readFile(drive / files / "B.txt") + readFile(drive / files / "b.2.txt") +
               readFile(drive / files / "Papers/inner.txt"),
           "alphasecondinner");
    const std::string info = readFile(drive / trash / "info/B.txt.trashinfo");
    expect("Trash, the info file's path", info.substr(0, info.find("DeletionDate=")), "[Trash Info]\nPath=B.txt\n");

    // A failed attempt leaves the Trash that was there as it was.
    expect("failed Trash into an existing one", actionResult([&] { return moveToTrash(at("taken.txt"), failing); }),
           "failure: Cannot move to the Trash: Input/output error");
    expect("failed Trash into an existing one, its info", joined(quorvanta::test::folderNames(drive / trash / "info")),
           joined({"B.txt.trashinfo", "Papers.trashinfo", "b.2.txt.trashinfo"}));
    expect("failed Trash into an existing one, the drive", joined(quorvanta::test::folderNames(drive)),
           joined({trash, "empty", "taken.txt"}));
    return wrong.str();
}

TEST(FileActionsOnExfat, RenameAndTrashThroughFuse) {
    core::Lang::shared().setChoice("en");
    quorvanta::test::TempDir dir;
    const fs::path image = dir / "stick.img";
    const fs::path drive = dir / "stick";
    fs::create_directory(drive);
    if (const std::string why = quorvanta::test::makeExfatImage(image.string()); !why.empty()) GTEST_SKIP() << why;
    // The home trash lies on another device than the drive's.
    quorvanta::test::EnvOverride data("XDG_DATA_HOME", (dir / "data").string());

    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string why = quorvanta::test::enterPrivateMountNamespace(); !why.empty()) return "skip " + why;
        if (const std::string why = quorvanta::test::mountExfatFuse(image.string(), drive.string()); !why.empty())
            return "skip " + why;
        std::string wrong;
        try {
            wrong = stepsOnDrive(drive);
        } catch (const std::exception& e) {
            wrong = std::string("exception: ") + e.what() + "\n";  // the drive is unmounted all the same
        }
        if (const std::string why = quorvanta::test::unmountFuse(drive.string()); !why.empty()) wrong += why + "\n";
        return wrong.empty() ? "ok" : wrong;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.rfind("skip ", 0) == 0) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

}  // namespace
}  // namespace quorvanta::FileActions
