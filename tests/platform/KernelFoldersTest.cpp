// The kernel's folders as written, normalised, and reached through links; folders that only look
// like them are not.
#include "platform/fs/KernelFolders.h"

#include "platform/fs/XdgDirs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorvanta::platform {
namespace {

TEST(KernelFolders, KnownAsWrittenAndThroughLinks) {
    quorvanta::test::TempDir dir;
    // Links into /proc and /dev from the temporary folder must count as kernel folders once they
    // are resolved.
    std::filesystem::create_directory_symlink("/proc/self", dir / "to-proc");
    std::filesystem::create_directory_symlink("/dev", dir / "to-dev");
    // A real folder named proc inside the temporary folder must not count, so a name alone is not
    // enough.
    std::filesystem::create_directories(dir / "proc");
    const struct {
        std::string folder;
        bool kernel;
    } cases[] = {
        {"/proc", true},
        {"/proc/", true},
        {"/proc/self/fd", true},
        {"/sys", true},
        {"/sys/kernel", true},
        {"/dev", true},
        {"/dev/shm", true},
        {"/tmp/../proc/1", true},
        {(dir / "to-proc").string(), true},
        {(dir / "to-dev/shm").string(), true},
        {"/processes", false},
        {"/devices/x", false},
        {"/", false},
        {dir.path().string(), false},
        {(dir / "proc").string(), false},
        {homeDir().string(), false},
    };
    // /processes and /devices/x share only leading characters, so matching must go by whole path
    // components; /tmp/../proc/1 counts once normalised.
    for (const auto& c : cases) EXPECT_EQ(isKernelFolder(c.folder), c.kernel) << c.folder;
}

}  // namespace
}  // namespace quorvanta::platform
