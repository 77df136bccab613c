/*
 * Tests dataDirectory. It picks an application's data folder from an absolute XDG_DATA_HOME, then
 * from HOME/.local/share, then from the password database's home entry. It creates that folder and
 * any missing parents with mode 0700. Each case sets its environment through EnvOverride. The
 * password database case runs in a child process, so its privilege drop and changed environment
 * stay out of the test process.
 */
#include "platform/fs/DataDirectory.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/TempDir.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::EnvOverride;

TEST(VolumeProbeDataDirectory, FollowsTheXdgDataHome) {
    quorvanta::test::TempDir dir;
    const struct {
        std::optional<std::string> xdg;
        fs::path expected;
    } cases[] = {
        {(dir / "xdg/deep").string(), dir / "xdg/deep/Quorvanta"},
        {std::nullopt, dir / "home/.local/share/Quorvanta"},
        {"relative/data", dir / "home/.local/share/Quorvanta"},  // not absolute: ignored
    };
    // HOME points into the temporary folder for every case, so the fallback never touches a real
    // home.
    EnvOverride home("HOME", (dir / "home").string());
    for (const auto& c : cases) {
        // nullopt leaves XDG_DATA_HOME unset; the relative value in the third case must be ignored
        // the same way and give the HOME answer.
        EnvOverride data("XDG_DATA_HOME", c.xdg);
        const auto folder = dataDirectory("Quorvanta");
        EXPECT_EQ(folder, c.expected) << c.xdg.value_or("(unset)");
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        // The third case reuses the folder made by the second, and it must still be 0700.
        EXPECT_EQ(test::fileMode(folder), 0700u) << folder;
    }
    EXPECT_EQ(test::fileMode(dir / "xdg"), 0700u) << "parents made on the way are private too";
    EXPECT_EQ(test::fileMode(dir / "home/.local"), 0700u);
}

// A plain file where the parent should be blocks creation; the path is still returned, not an
// empty path or an error.
TEST(VolumeProbeDataDirectory, AnswersThePathWhenItCannotBeCreated) {
    quorvanta::test::TempDir dir;
    const auto file = dir.write("a-file", "x");
    EnvOverride data("XDG_DATA_HOME", file.string());
    EXPECT_EQ(dataDirectory("Quorvanta"), file / "Quorvanta");
    EXPECT_EQ(dataDirectory("Quorvanta"), file / "Quorvanta") << "asking again changes nothing";
}

// Without HOME the password database names the home folder. The child drops to an unprivileged
// user, so no folder appears in a real home.
TEST(VolumeProbeDataDirectory, WithoutHomeUsesThePasswordDatabase) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // The lookup runs in the parent, so the expected path is known before the child gives up root.
    const passwd* nobody = getpwuid(kNobody);
    if (!nobody || !nobody->pw_dir) GTEST_SKIP() << "no password entry for uid 65534";
    const fs::path expected = fs::path(nobody->pw_dir) / ".local/share/Quorvanta";

    const auto outcome = quorvanta::test::runInChild([] {
        unsetenv("HOME");
        unsetenv("XDG_DATA_HOME");
        // setgid comes first, because after setuid the process no longer has the right to change
        // its group.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) throw std::runtime_error("cannot drop privileges");
        return dataDirectory("Quorvanta").string();
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    EXPECT_EQ(outcome.output, expected.string());
}

}  // namespace
}  // namespace quorvanta::platform
