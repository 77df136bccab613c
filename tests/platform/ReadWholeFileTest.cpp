/*
 * Checks that readWholeFile gives a file's bytes only for a regular file no larger than the bound,
 * and that readOpenFile gives a descriptor's bytes only when the size passed in is exactly what
 * the file holds. Every refusal comes back as std::nullopt rather than an error.
 */
#include "platform/fs/ReadWholeFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace quorvanta::platform {
namespace {

TEST(ReadWholeFile, ReadsSmallRegularFilesOnly) {
    const quorvanta::test::TempDir dir;
    const auto file = dir.write("file", "hello\n");
    const auto empty = dir.write("empty", "");
    const auto fifo = dir / "fifo";
    // Nothing ever opens the FIFO for writing, so the case below only ends if the read turns away
    // anything that is not a regular file instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* name;
        std::filesystem::path path;
        std::size_t maxBytes;
        std::optional<std::string> expected;
    } cases[] = {
        {"regular file", file, 100, "hello\n"},
        {"exactly the bound", file, 6, "hello\n"},
        {"one byte over the bound", file, 5, std::nullopt},
        {"empty file", empty, 0, ""},
        {"missing", dir / "missing", 100, std::nullopt},
        {"folder", dir.path(), 100, std::nullopt},
        {"FIFO without a writer", fifo, 100, std::nullopt},
        {"character device", "/dev/zero", 100, std::nullopt},
    };
    // "hello\n" is 6 bytes, so a bound of 6 reads it and a bound of 5 does not: the bound is
    // inclusive.
    for (const auto& c : cases) EXPECT_EQ(readWholeFile(c.path, c.maxBytes), c.expected) << c.name;
}

TEST(ReadWholeFile, AnOpenFileIsReadAtTheSizeTakenOrNotAtAll) {
    const quorvanta::test::TempDir dir;
    const auto file = dir.write("file", "hello\n");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const struct {
        const char* name;
        std::uint64_t size;
        std::optional<std::string> expected;
    } cases[] = {
        {"its size", 6, "hello\n"},
        {"shrank since its size was taken", 7, std::nullopt},
        {"grew since its size was taken", 5, std::nullopt},
        {"a size of 0 for a file that has bytes", 0, std::nullopt},
        {"a size no memory holds", ~std::uint64_t{0}, std::nullopt},
    };
    // Both a size above the file's 6 bytes and one below it give nothing, so a file that changed
    // after its size was taken is never returned cut short or padded.
    for (const auto& c : cases) EXPECT_EQ(readOpenFile(fd, c.size), c.expected) << c.name;
    ::close(fd);
    // A descriptor of -1 gives nothing rather than failing.
    EXPECT_EQ(readOpenFile(-1, 1), std::nullopt) << "no descriptor";
}

}  // namespace
}  // namespace quorvanta::platform
