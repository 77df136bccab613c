/*
 * Tests FileHash::quick and FileHash::full against b3sum, run through popen over an 8-byte
 * little-endian size prefix followed by the covered bytes: the whole file up to two quick blocks,
 * the first and last quick blocks beyond that. Further tests expect no digest when the file on
 * disk no longer has its recorded size, when the path is not a regular file, or when the full hash
 * is cancelled, and expect the full hash to leave the page cache as it found it.
 */
#include "audio/dupes/FileHash.h"
#include "tests/support/Hex.h"
#include "tests/support/TempDir.h"

#include "tests/support/SeededBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <random>
#include <string>

namespace quorvanta::audio {
namespace {

namespace fs = std::filesystem;

using quorvanta::test::seededBytes;

std::string sizePrefix(std::uint64_t size) {
    // Little-endian, lowest byte first: 131,073 = 0x20001 becomes 01 00 02 00 00 00 00 00.
    std::string le(8, '\0');
    for (int i = 0; i < 8; ++i) le[i] = static_cast<char>(size >> (8 * i));
    return le;
}

// The reference: b3sum's first 16 output bytes over (recorded size, little-endian) followed by
// the bytes the hash covers, read as two little-endian words.
std::optional<Digest128> oracle(const quorvanta::test::TempDir& dir, std::uint64_t size, const std::string& covered) {
    // Each call overwrites the same input file in the folder, so the oracle must run before the
    // next case writes it.
    const fs::path input = dir.write("oracle-input", sizePrefix(size) + covered);
    // The path goes in single quotes for the shell, and stderr is discarded so a missing tool
    // shows only as a failed close or empty output.
    const std::string command = "b3sum --length 16 --no-names '" + input.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !got) return std::nullopt;
    // The first 32 hex characters are the 16 digest bytes.
    const auto bytes = quorvanta::test::fromHex(std::string(line, 32));
    if (bytes.size() != 16) return std::nullopt;
    Digest128 d;
    // Counting down from 7 makes bytes[7] the most significant byte, so bytes 0 to 7 form a
    // little-endian word and bytes 8 to 15 another.
    for (int i = 7; i >= 0; --i) {
        d.a = d.a << 8 | bytes[i];
        d.b = d.b << 8 | bytes[8 + i];
    }
    return d;
}

std::string headAndTail(const std::string& bytes) {
    // The first and last kQuickBlock bytes back to back, what the quick hash covers when it is not
    // whole.
    return bytes.substr(0, FileHash::kQuickBlock) + bytes.substr(bytes.size() - FileHash::kQuickBlock);
}

const std::function<bool()> neverCancelled = [] { return false; };

TEST(FileHash, QuickAndFullMatchB3sumOverSizePrefixAndCoveredBytes) {
    quorvanta::test::TempDir dir;
    struct Case {
        std::size_t size;
        bool whole;
    };
    // 131,072 bytes, two quick blocks, is the largest size still hashed whole; one more byte
    // switches to head and tail.
    const Case cases[] = {{0, true}, {1, true}, {65536, true}, {131072, true}, {131073, false}, {5'000'000, false}};
    for (const Case& c : cases) {
        const std::string bytes = seededBytes(c.size, static_cast<unsigned>(c.size) + 3);
        const fs::path file = dir.write("f-" + std::to_string(c.size) + ".mp3", bytes);

        const auto quick = FileHash::quick(file, c.size);
        ASSERT_TRUE(quick) << c.size << " bytes: no quick hash";
        EXPECT_EQ(quick->whole, c.whole) << c.size << " bytes";
        const auto expectedQuick = oracle(dir, c.size, c.whole ? bytes : headAndTail(bytes));
        ASSERT_TRUE(expectedQuick) << "b3sum is missing or failed: run scripts/install-deps";
        EXPECT_EQ(quick->digest, *expectedQuick) << c.size << " bytes: quick digest";

        const auto full = FileHash::full(file, c.size, neverCancelled);
        ASSERT_TRUE(full) << c.size << " bytes: no full hash";
        EXPECT_EQ(*full, *oracle(dir, c.size, bytes)) << c.size << " bytes: full digest";
        // A whole quick hash covers the same bytes with the same prefix as the full one, so the
        // two digests must be equal.
        if (c.whole) {
            EXPECT_EQ(*full, quick->digest) << c.size << " bytes: a whole quick digest is the full one";
        }
    }
}

TEST(FileHash, EqualCoveredBytesUnderDifferentSizesGiveDifferentDigests) {
    // Same first and last 64 KiB, different lengths: the quick hash reads equal bytes from both.
    quorvanta::test::TempDir dir;
    const std::string head = seededBytes(FileHash::kQuickBlock, 1);
    const std::string tail = seededBytes(FileHash::kQuickBlock, 2);
    const std::string shorter = head + std::string(1000, 'x') + tail;
    const std::string longer = head + std::string(5000, 'x') + tail;
    // The covered bytes match, but the size prefixes differ, 132,072 against 136,072, and that
    // alone must separate the digests.
    const auto a = FileHash::quick(dir.write("a.mp3", shorter), shorter.size());
    const auto b = FileHash::quick(dir.write("b.mp3", longer), longer.size());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->digest, b->digest);
}

TEST(FileHash, MiddleByteDifferenceShowsOnlyInTheFullHash) {
    quorvanta::test::TempDir dir;
    std::string bytes = seededBytes(1'000'000, 9);
    const fs::path one = dir.write("one.flac", bytes);
    // Byte 500,000 of 1,000,000 lies outside the head (0 to 65,535) and the tail (from 934,464),
    // so only the full hash sees it.
    bytes[500'000] ^= 0x01;
    const fs::path two = dir.write("two.flac", bytes);
    const auto q1 = FileHash::quick(one, bytes.size());
    const auto q2 = FileHash::quick(two, bytes.size());
    ASSERT_TRUE(q1 && q2);
    EXPECT_EQ(q1->digest, q2->digest);
    const auto f1 = FileHash::full(one, bytes.size(), neverCancelled);
    const auto f2 = FileHash::full(two, bytes.size(), neverCancelled);
    ASSERT_TRUE(f1 && f2);
    EXPECT_NE(*f1, *f2);
}

TEST(FileHash, FilesChangedSinceIndexingGiveNone) {
    // The recorded size is what the index holds; the file on disk no longer has it.
    quorvanta::test::TempDir dir;
    struct Case {
        const char* what;
        std::size_t recorded;
        std::ptrdiff_t change;  // bytes added (negative: removed); 0 with `deleted`
        bool deleted;
    };
    const Case cases[] = {
        {"small file deleted", 1000, 0, true},
        {"small file shrunk", 1000, -1, false},
        {"small file grown", 1000, 1, false},
        {"large file deleted", 300'000, 0, true},
        {"large file shrunk", 300'000, -70'000, false},
        {"large file grown", 300'000, 70'000, false},
        {"whole-limit file grown by a byte", 131'072, 1, false},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / (std::string(c.what) + ".mp3");
        // For the deleted cases nothing is written, so the path does not exist.
        if (!c.deleted) dir.write(file.filename().string(), seededBytes(c.recorded + c.change, 4));
        EXPECT_FALSE(FileHash::quick(file, c.recorded)) << c.what << ": quick";
        EXPECT_FALSE(FileHash::full(file, c.recorded, neverCancelled)) << c.what << ": full";
    }
}

TEST(FileHash, OtherFileTypesGiveNoneAtOnce) {
    quorvanta::test::TempDir dir;
    const fs::path fifo = dir / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder.mp3";
    fs::create_directory(folder);
    // A FIFO without a writer would block an ordinary open forever: the test would hang here.
    for (const fs::path& path : {fifo, folder, fs::path("/dev/zero")}) {
        EXPECT_FALSE(FileHash::quick(path, 0)) << path;
        EXPECT_FALSE(FileHash::quick(path, 4096)) << path;
        // Each path must give none for a zero and a non-zero recorded size, quick and full alike.
        EXPECT_FALSE(FileHash::full(path, 4096, neverCancelled)) << path;
    }
}

// The share of the file's pages that are in the page cache.
double residentShare(const fs::path& file) {
    // The descriptor can be closed right after mmap because the mapping stays valid; mmap fails on
    // an empty file, giving −1.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(fs::file_size(file));
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return -1;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    // mincore sets the low bit of each page's byte when that page is resident.
    const bool ok = mincore(map, size, pages.data()) == 0;
    munmap(map, size);
    if (!ok) return -1;
    return static_cast<double>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) /
           static_cast<double>(pages.size());
}

TEST(FileHash, FullHashLeavesThePageCacheAsItFoundIt) {
    quorvanta::test::TempDir dir;
    const std::string bytes = seededBytes(8 * FileHash::kFullBlock, 6);
    const fs::path file = dir.write("cache.flac", bytes);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Dirty pages must reach the disk first, or POSIX_FADV_DONTNEED cannot drop them; the test
    // skips if pages stay resident anyway.
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    if (residentShare(file) != 0) GTEST_SKIP() << "this file system keeps the pages (tmpfs?)";

    ASSERT_TRUE(FileHash::full(file, bytes.size(), neverCancelled));
    EXPECT_EQ(residentShare(file), 0) << "blocks read from the disk are dropped once hashed";
    ASSERT_EQ(quorvanta::test::readFile(file).size(), bytes.size());  // now the whole file is cached
    ASSERT_EQ(residentShare(file), 1);
    ASSERT_TRUE(FileHash::full(file, bytes.size(), neverCancelled));
    EXPECT_EQ(residentShare(file), 1) << "blocks that were cached stay cached";
}

TEST(FileHash, CancelledFullHashGivesNone) {
    quorvanta::test::TempDir dir;
    const std::string bytes = seededBytes(3 * FileHash::kFullBlock, 5);
    const fs::path file = dir.write("big.wav", bytes);
    EXPECT_FALSE(FileHash::full(file, bytes.size(), [] { return true; }));
    // Cancelled between blocks: the first block is read, the second never.
    int asked = 0;
    // The first check returns false and the second true: asked ends at 2, so one block is hashed
    // before the cancel stops the read.
    EXPECT_FALSE(FileHash::full(file, bytes.size(), [&] { return ++asked > 1; }));
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace quorvanta::audio
