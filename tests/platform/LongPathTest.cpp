// open and statx on paths longer than one system call takes, checked against a tree built through
// descriptors.
#include "platform/fs/LongPath.h"

#include "tests/support/DeepTree.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvanta::platform {
namespace {

using quorvanta::test::DeepFolder;

// The device and inode of an open descriptor or of a path opened by LongPath.
std::pair<dev_t, ino_t> identity(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

TEST(LongPath, OpensAndExaminesWhatOneCallCannot) {
    quorvanta::test::TempDir tmp;
    // 20 names of 250 bytes: the deepest folder's path is about 5,000 bytes, opened in two pieces.
    const DeepFolder deep = DeepFolder::chain(tmp.path().string(), 20, 250);
    ASSERT_GE(deep.path().size(), std::size_t{PATH_MAX});
    deep.file("leaf.txt", "12345");
    deep.link("to-self", ".");
    const DeepFolder sub = deep.folder("sub");
    const std::string viaLink = deep.path() + "/to-self/sub";

    const struct {
        const char* what;
        std::string path;
        int flags;
        int error;  // 0: opens the folder `sub`
    } opens[] = {
        {"a folder deeper than PATH_MAX", sub.path(), O_RDONLY | O_DIRECTORY, 0},
        {"with repeated and trailing slashes", deep.path() + "//sub///", O_RDONLY | O_DIRECTORY, 0},
        {"through a link among the folders", viaLink, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0},
        {"a last component that is a link, not followed", deep.path() + "/to-self", O_RDONLY | O_NOFOLLOW, ELOOP},
        {"a missing folder", deep.path() + "/none/sub", O_RDONLY, ENOENT},
        {"a file where a folder is asked for", deep.path() + "/leaf.txt", O_RDONLY | O_DIRECTORY, ENOTDIR},
        {"a file on the way", deep.path() + "/leaf.txt/sub", O_RDONLY, ENOTDIR},
        {"a name longer than any piece", deep.path() + "/" + std::string(PATH_MAX, 'n'), O_RDONLY, ENAMETOOLONG},
    };
    for (const auto& c : opens) {
        errno = 0;
        const int fd = openAnyLength(c.path.c_str(), c.flags | O_CLOEXEC);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << c.what << ": " << std::strerror(errno);
            EXPECT_EQ(identity(fd), identity(sub.fd())) << c.what;
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.what;
            EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
            if (fd >= 0) close(fd);
        }
    }

    struct statx sx {};
    ASSERT_EQ(statxAnyLength((deep.path() + "/leaf.txt").c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE, &sx), 0);
    EXPECT_EQ(sx.stx_size, 5u);
    ASSERT_EQ(statxAnyLength((deep.path() + "/to-self").c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx), 0);
    EXPECT_TRUE(S_ISLNK(sx.stx_mode)) << "the last link is examined itself";
    ASSERT_EQ(statxAnyLength((deep.path() + "/to-self").c_str(), 0, STATX_TYPE, &sx), 0);
    EXPECT_TRUE(S_ISDIR(sx.stx_mode)) << "or followed when asked";
    EXPECT_EQ(statxAnyLength((deep.path() + "/none").c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx), -1);
    EXPECT_EQ(errno, ENOENT);

    // A relative path starts at the current folder, whatever its length.
    const std::string relative = sub.path().substr(tmp.path().string().size() + 1);
    ASSERT_GE(relative.size(), std::size_t{PATH_MAX});
    const int cwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    const int fd = openAnyLength(relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(fchdir(cwd), 0);
    close(cwd);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(identity(fd), identity(sub.fd()));
    close(fd);

    // A short path is the plain call.
    const int plain = openAnyLength(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    close(plain);
}

}  // namespace
}  // namespace quorvanta::platform
