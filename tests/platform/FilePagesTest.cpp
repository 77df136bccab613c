// Mapped file pages that are there before they are read: on a tmpfs with no space left, a hole's
// page cannot be had, and populating it fails where touching it would end the process with SIGBUS;
// mapPopulatedOrRead then gives the bytes from memory of its own, and with space the file's own
// pages. In a child with a mount namespace of its own.
#include "platform/fs/FilePages.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/MountTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;

// Whether a mapping of the file starts at `base` in /proc/self/maps.
bool mappedFromFile(const void* base, const fs::path& file) {
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(base));
    const std::string maps = quorvanta::test::readFile("/proc/self/maps");
    const std::size_t at = maps.find(start);
    return at != std::string::npos &&
           maps.substr(at, maps.find('\n', at) - at).find(file.string()) != std::string::npos;
}

TEST(FilePages, HolesThatAFullTmpfsCannotGiveAreReadInstead) {
    quorvanta::test::TempDir dir;
    const fs::path point = dir / "small";
    fs::create_directories(point);
    const auto outcome = quorvanta::test::runInChild([&]() -> std::string {
        if (const std::string refused = quorvanta::test::mountPrivateTmpfs(point, "1m"); !refused.empty())
            return "skip " + refused;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t length = 16 * page;
        const fs::path path = point / "holes";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        std::string expected(length, '\0');
        std::memcpy(expected.data(), "first page", 10);
        std::memcpy(expected.data() + 9 * page, "tenth page", 10);
        // Written: the first and the tenth page; the rest are holes.
        if (fd < 0 || pwrite(fd, expected.data(), page, 0) != static_cast<ssize_t>(page) ||
            pwrite(fd, expected.data() + 9 * page, page, 9 * page) != static_cast<ssize_t>(page) ||
            ftruncate(fd, static_cast<off_t>(length)) != 0)
            return "the file with holes was not made";
        if (!quorvanta::test::fillFileSystem(point / "filler")) return "the tmpfs never became full";
        std::string wrong;
        if (!holesTakeMemory(fd)) wrong += "a tmpfs does not count as held in memory\n";

        void* plain = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        const std::error_code populated = populatePages(fd, plain, length);
        munmap(plain, length);
        if (populated != std::errc::bad_address) wrong += "populating the holes gave: " + populated.message() + "\n";
        if (mapPopulated(fd, 0, length, PROT_READ) || errno != EFAULT) wrong += "the holes were mapped\n";

        const auto* bytes = static_cast<const char*>(mapPopulatedOrRead(fd, 0, length));
        if (!bytes || std::string(bytes, length) != expected || mappedFromFile(bytes, path))
            wrong += "the holes were not read into memory of their own\n";
        if (bytes) munmap(const_cast<char*>(bytes), length);
        if (mapPopulatedOrRead(fd, page, length) || errno != EINVAL) wrong += "a range past the end was taken\n";
        if (mapPopulatedOrRead(fd, 1, page) || errno != EINVAL) wrong += "a range off a page boundary was taken\n";

        fs::remove(point / "filler");
        bytes = static_cast<const char*>(mapPopulatedOrRead(fd, 0, length));
        if (!bytes || std::string(bytes, length) != expected || !mappedFromFile(bytes, path))
            wrong += "with room the file's own pages were not mapped\n";
        if (bytes) munmap(const_cast<char*>(bytes), length);
        close(fd);
        return wrong.empty() ? "ok" : wrong;
    });
    ASSERT_TRUE(outcome.succeeded) << outcome.output;
    if (outcome.output.starts_with("skip ")) GTEST_SKIP() << outcome.output.substr(5);
    EXPECT_EQ(outcome.output, "ok");
}

}  // namespace
}  // namespace quorvanta::platform
